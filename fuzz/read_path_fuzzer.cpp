// libFuzzer target for the read path: every input is a cabinet set (a header file and up to
// three volumes, framed as fuzz/framing.hpp says), written to a temporary folder, on which the
// commands `l -v`, `g -v`, `c -v`, `t -v`, `x` and `x -f` run in-process through run_program. A
// crash, a sanitizer report, a hang (-timeout) or memory past -rss_limit_mb is a finding; so is an
// exit code that these commands cannot end with, or anything written beside the output folder.
//
//     scripts/fuzz.sh 300     # build with clang, ASan and UBSan, write the seeds, fuzz 5 minutes
//
// Build by hand: cmake -DIS6CAB_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ (the fuzz_read_path and
// fuzz_seeds targets). `fuzz_seeds DIR` writes the seed corpus from sets made by the test
// builder. Run with -close_fd_mask=3 to send the tool's own output to /dev/null; to see what a
// finding does, run the target on the saved input without it: fuzz_read_path crash-<hash>.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "cli/entry.hpp"
#include "framing.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

const char* const PART_NAMES[is6cab::fuzz::MAX_PARTS] = {"data1.hdr", "data1.cab", "data2.cab",
                                                         "data3.cab"};

// The exit codes of a reading command: success, a skipped file, open, read, memory, directory,
// write, decompression, damaged set, too many records.
const std::set<int> READ_EXIT_CODES = {0, 1, 2, 3, 6, 9, 12, 26, 27, 28};

// One folder for the whole process: set/ holds the input's files, out/ what `x` writes.
const fs::path& work_folder() {
    static const is6cab::testing::TempDir folder;
    return folder.path();
}

[[noreturn]] void finding(const std::string& what) {
    std::fprintf(stderr, "fuzz_read_path: %s\n", what.c_str());
    std::abort();
}

using Words = std::vector<std::string>;

void run_command(Words words) {
    words.insert(words.begin(), "is6cab");
    const int code = is6cab::run_program(words);
    if (!READ_EXIT_CODES.contains(code))
        finding("exit code " + std::to_string(code) + " from " + words[1]);
}

// Only set/ and out/ may be in the work folder, and set/ holds only what the input put there.
void check_nothing_written_beside(const fs::path& set, std::size_t part_count) {
    for (const auto& entry : fs::directory_iterator(work_folder())) {
        const std::string name = entry.path().filename();
        if (name != "set" && name != "out") finding("written beside the output folder: " + name);
    }
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(set)) ++files;
    if (files != part_count) finding("a file of the set was added or removed");
}

}  // namespace

// Every undefined-behaviour report is a finding.
extern "C" const char* __ubsan_default_options() {
    return "halt_on_error=1:print_stacktrace=1";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parts = is6cab::fuzz::split_parts({data, size});
    const fs::path set = work_folder() / "set";
    const fs::path out = work_folder() / "out";
    fs::remove_all(set);
    fs::create_directory(set);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        std::ofstream file(set / PART_NAMES[i], std::ios::binary);
        file.write(reinterpret_cast<const char*>(parts[i].data()),
                   static_cast<std::streamsize>(parts[i].size()));
    }

    const std::string header = (set / PART_NAMES[0]).string();
    for (const char* listing : {"l", "g", "c", "t"}) run_command({listing, "-v", header});
    // Also with the file groups as directories, which makes group names parts of disk paths.
    const std::string into = out.string() + "/";
    for (const auto& extract :
         {Words{"x", header, "*", into}, Words{"x", "-f", header, "*", into}}) {
        fs::create_directory(out);
        run_command(extract);
        check_nothing_written_beside(set, parts.size());
        fs::remove_all(out);
    }
    return 0;
}
