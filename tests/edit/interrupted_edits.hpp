#pragma once

// One edit of each kind, run in this process under the platform's test hooks, for the tests
// of what a power cut or a failing call leaves of an edit.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/entry.hpp"
#include "edit/edit_support.hpp"
#include "support/io_hooks_support.hpp"
#include "support/working_directory.hpp"

namespace is6cab::testing {

struct InterruptedEdit {
    std::string name;
    SetSpec set;
    std::vector<std::string> words;  // after the program name
    DirectoryFiles disk_files{};     // in the folder "in" beside the set's files
};

// A small file in front of 200 KB of plain data: deleting the small file moves the data down
// over itself in several pieces, each saved in the journal before it is written over.
inline SetSpec set_with_big_data() {
    SetSpec set;
    set.files = {
        {.name = "small.txt", .data = text_lines("small", 60)},
        {.name = "large.bin", .data = pseudo_random_bytes(200000, 5), .storage = Storage::plain},
        {.name = "tail.txt", .data = text_lines("tail", 10)}};
    set.groups = {{.name = "Main", .first_file = 0, .last_file = 2}};
    return set;
}

inline std::vector<InterruptedEdit> interrupted_edits() {
    return {
        {"r of a compressed file whose old data is cut out",
         two_volume_set(),
         {"r", "data1.hdr", "guide.txt", "in/"},
         {{"guide.txt", text_lines("new guide", 120)}}},
        {"d of several files, the data behind them moving down",
         two_volume_set(),
         {"d", "data1.hdr", "*e*"}},
        {"z of the first file, everything behind it moving down",
         two_volume_set(),
         {"z", "data1.hdr", "readme.txt"}},
        {"a in place of a file and into a new entry",
         two_volume_set(),
         {"a", "-gMain", "data1.hdr", "in/*"},
         {{"readme.txt", text_lines("new readme", 50)}, {"added.txt", text_lines("added", 70)}}},
        {"s of a four-volume set, volumes 3 and 4 deleted", four_volume_set(), {"s", "data1.hdr"}},
        {"d of a file in front of data that moves down in pieces",
         set_with_big_data(),
         {"d", "data1.hdr", "small.txt"}},
    };
}

// What an edit may leave beside the set while it is not finished.
inline const std::string JOURNAL = "data1.hdr-journal";
inline const std::string NEW_HEADER = "data1.hdr-new";

// A folder that holds the set of an edit, and the disk files it reads in "in".
struct EditFolder {
    const InterruptedEdit& edit;
    std::filesystem::path dir;
    DirectoryFiles set_files{};  // as built

    EditFolder(const InterruptedEdit& e, std::filesystem::path where) : edit(e), dir(where) {
        std::filesystem::create_directories(dir);
        write_set(edit.set, dir);
        set_files = files_in(dir);
    }
    // The set as built and the disk files, afresh.
    void prepare() const {
        put_dated_files(dir, set_files);
        if (!edit.disk_files.empty()) put_dated_files(dir / "in", edit.disk_files);
    }
};

struct InProcessResult {
    int code = -1;
    std::string out{};
    std::string err{};
};

// Runs the tool's words in `dir` in this process, with whatever hooks are installed.
inline InProcessResult run_in_process(const std::filesystem::path& dir,
                                      const std::vector<std::string>& words) {
    std::vector<std::string> full{"is6cab"};
    full.insert(full.end(), words.begin(), words.end());
    const WorkingDirectory in(dir);
    InProcessResult result;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    result.code = is6cab::run_program(full);
    result.out = ::testing::internal::GetCapturedStdout();
    result.err = ::testing::internal::GetCapturedStderr();
    return result;
}

inline std::string recovered_line(bool completed) {
    return std::string("Recovered an interrupted edit of data1.hdr (") +
           (completed ? "completed" : "rolled back") + ")\n";
}

}  // namespace is6cab::testing
