#pragma once

// What the editing tests share: build a set, edit it through the tool, then read it back
// with the test builder's own reader and with `is6cab x`, checking every file against what
// was built and what the edit was meant to change.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <sys/utime.h>
#endif

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "builder/cab_builder.hpp"
#include "builder/set_reader.hpp"
#include "extract/extract_support.hpp"

namespace is6cab::testing {

using Bytes = std::vector<std::uint8_t>;

inline const std::string CANNOT_COMPRESS = "SJiT! Can not compress ";

// Numbered lines of text, which compress well.
inline Bytes text_lines(const std::string& what, int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) text += what + " line " + std::to_string(i) + ", edited.\r\n";
    return text_bytes(text);
}

// A disk file that an add put into an entry, as it reads back.
struct AddedFile {
    std::string name{};
    std::string directory{};
    Bytes data{};
    std::uint16_t flags = 0;  // how it is stored
    std::uint32_t attributes = 0x20;
    std::uint16_t dos_date = 0x2C41;  // 2002-02-01
    std::uint16_t dos_time = 0x6000;  // 12:00:00
};

// What an edit does to the files it touches; every other file reads back as built.
// deleted, zeroed and replaced name entries by their index before the edit; added and
// inserted by their index after it. The entries an add inserted are new; every other
// entry keeps its order.
struct EditExpectation {
    std::set<std::uint32_t> deleted{};
    std::set<std::uint32_t> zeroed{};
    std::map<std::uint32_t, Bytes> replaced{};  // the new plain bytes
    std::map<std::uint32_t, AddedFile> added{};
    std::set<std::uint32_t> inserted{};
    // The volumes hold no byte that no file's data covers (the builder leaves none).
    bool compact = true;
    // s: the split bits are cleared, and volume 1, left as it was, may still say that its
    // last file runs on into volume 2 after that file has moved (that claim is not checked).
    bool converted = false;
};

struct EditRun {
    SetSpec desc{};
    BuiltSet built{};
    FileTable before{};                           // the file table as built
    std::map<std::string, Bytes> files_before{};  // the set's files as built, by path
    ToolResult result{};
};

// readme.txt and docs\guide.txt in volume 1 (group Main, compressed), big.bin plain from volume 1
// into volume 2 (Main), docs\notes.txt and last.txt in volume 2 (group Docs).
SetSpec two_volume_set();
// engine.dll in volume 1 (group Engine); setup.txt and big.bin in volume 2, big.bin split
// across volumes 2 and 3; after.txt in volume 4 (group Main). s empties volumes 3 and 4 and
// deletes them.
SetSpec four_volume_set();

// Builds `desc` in `dir` and runs the tool there with `words`.
EditRun build_and_edit(const SetSpec& desc, const std::filesystem::path& dir,
                       const std::vector<std::string>& words);

// Reads the edited set back both ways and checks it (gtest expectations): each file's
// bytes, name, directory, attributes, times and flags, the group totals, the volume layout,
// a listing without warnings and an extraction of exactly the files that have data.
ReadBackSet expect_round_trip(const EditRun& run, const EditExpectation& expected);

// The plain bytes that file `index` of a description reads as (a chain member's are its
// head's).
const Bytes& built_data(const SetSpec& desc, std::uint32_t index);

// The bytes of every file of a set on disk, by path, to show what an edit left alone.
std::map<std::string, Bytes> set_snapshot(const BuiltSet& built);

// Every file of a directory (not below it), by name, with its bytes: what an edit left there.
using DirectoryFiles = std::map<std::string, Bytes>;
inline DirectoryFiles files_in(const std::filesystem::path& dir) {
    DirectoryFiles files;
    for (const auto& item : std::filesystem::directory_iterator(dir))
        if (item.is_regular_file())
            files[item.path().filename().string()] = read_file_bytes(item.path());
    return files;
}

// A journal that an edit stopped before its first record was whole leaves: the slot at its
// start still zero, and the first bytes of the begin record.
inline Bytes journal_cut_short() {
    Bytes journal(16 + 3, 0);
    journal[16] = 1;  // the begin record's kind, little-endian
    return journal;
}

// Sets the access and modification time of a disk file to `seconds` since 1970, UTC.
inline bool set_file_seconds(const std::filesystem::path& path, std::int64_t seconds) {
#ifdef _WIN32
    struct __utimbuf64 times {
        seconds, seconds
    };
    return ::_wutime64(path.c_str(), &times) == 0;
#else
    const struct timespec times[2] = {{static_cast<time_t>(seconds), 0},
                                      {static_cast<time_t>(seconds), 0}};
    return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
#endif
}

// Makes the directory afresh with just these files, each dated as the builder dates its
// files: an add records the time.
inline void put_dated_files(const std::filesystem::path& dir, const DirectoryFiles& files) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    for (const auto& [name, bytes] : files) {
        write_file_bytes(dir / name, bytes);
        ASSERT_TRUE(set_file_seconds(dir / name, DEFAULT_SECONDS));
    }
}

// Whether the volume file (volumes[0] is volume 1) holds the bytes it was built with.
bool volume_unchanged(const EditRun& run, std::size_t volume);

// The strace program, which the tests use to stop the tool at a given call or to make a call
// fail, when it is installed and may trace here; "" when not.
std::string usable_strace();

// strace's words that start the tool with `words`, for a run under `usable_strace()`.
std::vector<std::string> tool_under_strace(std::vector<std::string> strace_words,
                                           const std::vector<std::string>& words);

}  // namespace is6cab::testing
