// libFuzzer target for the edit path: every input is a cabinet set (framed as fuzz/framing.hpp
// says), and each editing command of the table below runs in-process through run_program on a
// fresh copy of it: `d` and `z` of a mask, of a file the set holds and of everything, `r` of one
// file and of masks from fixed disk files, `a` of fixed disk files into file groups, and `s`.
// Besides a crash, a sanitizer report, a hang (-timeout) or memory past -rss_limit_mb, these are
// findings:
//   - an exit code that the command cannot end with;
//   - an edit that succeeded (exit code 0 or 1) after which `l` fails on a set it listed
//     before, or a file the edit did not choose reads back otherwise than before (by `i -v` and
//     `x`; only files that read back whole before count, also with bytes behind each volume's
//     end), or a journal or new catalogue is left;
//   - an edit that failed (any other exit code) and changed a byte of the set or left a file;
//   - anything written beside the work folders.
//
//     scripts/fuzz.sh 300     # both targets, half the time each
//
// Build by hand: cmake -DIS6CAB_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ (the fuzz_edit_path
// target). A finding names the command; `fuzz_unpack <input> <dir>` writes the input's files so
// that the command can be run with the real binary.

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <sanitizer/common_interface_defs.h>

#include "cli/entry.hpp"
#include "framing.hpp"
#include "read_back.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using is6cab::fuzz::Words;

const char* const PART_NAMES[is6cab::fuzz::MAX_PARTS] = {"data1.hdr", "data1.cab", "data2.cab",
                                                         "data3.cab"};

// The exit codes of every edit: success (also when nothing matched), open, read, memory,
// write or invalid index, damaged set, too many records.
const std::set<int> EDIT_EXIT_CODES = {0, 2, 3, 6, 12, 27, 28};
// And of reading, for `l`, `i` and `x` before and after: a skipped or damaged file,
// a directory, decompression.
const std::set<int> READ_EXIT_CODES = {0, 1, 2, 3, 6, 9, 12, 26, 27, 28};

// The work folder: set/ the set being edited, before/ and after/ what `x` reads from it,
// disk/, partial/ and add/ the disk files of `r` and `a`, stdout what `i` prints.
const fs::path& work_folder() {
    static const is6cab::testing::TempDir folder;
    return folder.path();
}
const std::set<std::string> WORK_ENTRIES = {"set",     "before", "after", "disk",
                                            "partial", "add",    "stdout"};

std::string current_command;  // for the finding's message

// Told through the sanitizers' report, which reaches libFuzzer's own standard error also when
// -close_fd_mask sends the tool's to /dev/null. The abort skips the work folder's destructor,
// and many findings in a row (-fork with -ignore_crashes) would leave as many folders behind.
[[noreturn]] void finding(const std::string& what) {
    const std::string text = "fuzz_edit_path: " + current_command + ": " + what;
    __sanitizer_report_error_summary(text.c_str());
    std::error_code ignored;
    fs::remove_all(work_folder(), ignored);
    std::abort();
}

std::string joined(const Words& words) {
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
    return text;
}

// FUZZ_EDIT_TRACE=1 names every command and its exit code on standard error, for a finding's
// story (run without -close_fd_mask).
const bool TRACE = std::getenv("FUZZ_EDIT_TRACE") != nullptr;

int run_command(const Words& words, const std::set<int>& codes) {
    Words line = words;
    line.insert(line.begin(), "is6cab");
    const int code = is6cab::run_program(line);
    if (TRACE) std::fprintf(stderr, "fuzz_edit_path: %s -> %d\n", joined(words).c_str(), code);
    if (!codes.contains(code)) finding("exit code " + std::to_string(code) + " from " + words[0]);
    return code;
}

int run_reading(const Words& words) {
    return run_command(words, READ_EXIT_CODES);
}

using Parts = std::vector<std::span<const std::uint8_t>>;

void write_set(const fs::path& set, const Parts& parts) {
    fs::remove_all(set);
    fs::create_directory(set);
    for (std::size_t i = 0; i < parts.size(); ++i)
        is6cab::testing::write_file_bytes(set / PART_NAMES[i], {parts[i].begin(), parts[i].end()});
}

// The set's files hold exactly the input's bytes, and nothing else lies beside them.
void check_set_unchanged(const fs::path& set, const Parts& parts) {
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(set)) {
        ++files;
        const std::string name = entry.path().filename();
        bool known = false;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (name != PART_NAMES[i]) continue;
            known = true;
            if (is6cab::testing::read_file_bytes(entry.path()) !=
                std::vector<std::uint8_t>(parts[i].begin(), parts[i].end()))
                finding("the failed edit changed " + name);
        }
        if (!known) finding("the failed edit left " + name);
    }
    if (files != parts.size()) finding("the failed edit removed a file of the set");
}

// After an edit that succeeded: only volume files (an edit may delete some, or store data in
// one that was missing), no journal, no new catalogue.
void check_set_files_after_success(const fs::path& set) {
    for (const auto& entry : fs::directory_iterator(set)) {
        const std::string name = entry.path().filename();
        const bool volume = name.starts_with("data") && name.ends_with(".cab") && name.size() > 8 &&
                            name.find_first_not_of("0123456789", 4) == name.size() - 4;
        if (name != "data1.hdr" && !volume) finding("the edit left " + name);
    }
}

void check_nothing_written_beside() {
    for (const auto& entry : fs::directory_iterator(work_folder())) {
        const std::string name = entry.path().filename();
        if (!WORK_ENTRIES.contains(name)) finding("written beside the work folders: " + name);
    }
}

std::vector<std::uint8_t> pattern_bytes(std::size_t count, std::uint32_t seed) {
    std::vector<std::uint8_t> bytes(count);
    for (std::uint8_t& byte : bytes) {
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<std::uint8_t>(seed >> 16);
    }
    return bytes;
}

std::vector<std::uint8_t> text_bytes(const std::string& line, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += line + " " + std::to_string(i) + "\r\n";
    return {text.begin(), text.end()};
}

const char* const REPLACEMENT = "replacement.bin";
const std::size_t VOLUME_PADDING = 64;
const char* const ADDED_PLAIN = "fuzzadd.bin";
const char* const ADDED_TEXT = "fuzzadd.txt";

// The disk files of `a`, the same for every input.
void write_add_folder() {
    const fs::path add = work_folder() / "add";
    if (fs::exists(add)) return;
    fs::create_directory(add);
    is6cab::testing::write_file_bytes(add / ADDED_PLAIN, pattern_bytes(700, 1));
    is6cab::testing::write_file_bytes(add / ADDED_TEXT, text_bytes("added line", 120));
}

// A file name that a command line can name as itself: no wildcard, no separator, not read as
// a file index (which a word is when it begins with a digit, a sign, white space or a comma).
bool plain_name(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.size() > 200) return false;
    if (name.find_first_of("*?\\/") != std::string::npos) return false;
    const unsigned char first = static_cast<unsigned char>(name[0]);
    return !std::isdigit(first) && !std::isspace(first) && first != '+' && first != '-' &&
           first != ',';
}

std::string name_part(const std::string& cabinet_path) {
    const std::size_t cut = cabinet_path.rfind('\\');
    return cut == std::string::npos ? cabinet_path : cabinet_path.substr(cut + 1);
}

// The disk files of `r`: disk/<name> for every name that read back whole (what a mask with
// disk/ as its folder reads; other names miss their disk file, and that edit must fail whole),
// and disk/replacement.bin for one file; partial/ the same but for the last such name in the
// file table, so that `r` fails after it replaced the files before it. Returns the first such
// name, which the table's commands for "a file the set holds" name.
std::string write_disk_folders(const is6cab::fuzz::ReadBack& before) {
    const fs::path disk = work_folder() / "disk";
    const fs::path partial = work_folder() / "partial";
    fs::remove_all(disk);
    fs::remove_all(partial);
    fs::create_directory(disk);
    fs::create_directory(partial);
    is6cab::testing::write_file_bytes(disk / REPLACEMENT, text_bytes("replacement", 40));
    std::vector<std::string> names;
    for (const std::string& key : before.order) {
        const is6cab::fuzz::ReadBackFile& file = before.files.at(key);
        const std::string name = name_part(file.cabinet_path);
        if (file.whole && plain_name(name)) names.push_back(name);
    }
    std::uint32_t seed = 2;
    for (const std::string& name : names) {
        const auto bytes = pattern_bytes(50 + seed * 37 % 400, seed);
        is6cab::testing::write_file_bytes(disk / name, bytes);
        if (name != names.back()) is6cab::testing::write_file_bytes(partial / name, bytes);
        ++seed;
    }
    return names.empty() ? std::string() : names.front();
}

// What the set reads back before the edits. A file counts as whole only when it also reads back
// whole with bytes behind the end of every volume: one whose entry claims more than its
// volume holds (a damaged size) read whole only because the volume ended, and `r`, `a` and
// `s` rightly put new data where it points.
is6cab::fuzz::ReadBack read_before(const Parts& parts, const std::string& header) {
    is6cab::fuzz::ReadBack before = is6cab::fuzz::read_back(
        run_reading, header, work_folder() / "before", work_folder() / "stdout");
    const fs::path set = work_folder() / "set";
    for (std::size_t i = 1; i < parts.size(); ++i) {
        std::vector<std::uint8_t> padded(parts[i].begin(), parts[i].end());
        const auto more = pattern_bytes(VOLUME_PADDING, 3);
        padded.insert(padded.end(), more.begin(), more.end());
        is6cab::testing::write_file_bytes(set / PART_NAMES[i], padded);
    }
    const is6cab::fuzz::ReadBack padded =
        is6cab::fuzz::check_listing(run_reading, header, work_folder() / "stdout");
    for (auto& [key, file] : before.files) {
        const auto found = padded.files.find(key);
        if (found == padded.files.end() || !found->second.whole) file.whole = false;
    }
    return before;
}

struct Edit {
    Words words;
    std::set<int> more_codes;  // besides EDIT_EXIT_CODES
    std::string chosen_mask;   // the files it may change, as a name mask ("" for none)
};

std::vector<Edit> edits_of(const std::string& header, const std::string& name) {
    const std::string disk = (work_folder() / "disk").string();
    const std::string partial = (work_folder() / "partial").string();
    const std::string add = (work_folder() / "add").string();
    const std::string replacement = disk + "/" + REPLACEMENT;
    std::vector<Edit> edits = {
        {{"d", header, "*.txt"}, {}, "*.txt"},
        {{"d", header, "*"}, {}, "*"},
        {{"z", header, "*.txt"}, {}, "*.txt"},
        {{"z", header, "*"}, {}, "*"},
        {{"r", header, "*.txt", disk + "/"}, {1, 13}, "*.txt"},
        {{"r", header, "*", disk + "/"}, {1, 13}, "*"},
        {{"r", header, "*", partial + "/"}, {1, 13}, "*"},
        {{"a", "-g0", header, add + "/" + ADDED_PLAIN}, {13, 22, 25}, "fuzzadd*"},
        {{"a", "-g1", header, "fuzzsub", add + "/*"}, {13, 22, 25}, "fuzzadd*"},
        {{"a", "-g0", header, add + "/"}, {13, 22, 25}, "fuzzadd*"},
        {{"s", header}, {11}, ""},
    };
    if (!name.empty()) {
        edits.push_back({{"d", header, name}, {}, name});
        edits.push_back({{"z", header, "*" + name}, {}, "*" + name});
        edits.push_back({{"r", header, name, replacement}, {1, 13}, name});
    }
    return edits;
}

// Every file that read back whole before and that the edit did not choose still reads back
// whole (by `i`) and, where `x` wrote it both times, with the same bytes. `x` may stop early
// after an edit for reasons of the disk, not of the set: a name that holds a slash leads
// through a directory that only another file's directory made.
void check_untouched_files(const is6cab::fuzz::ReadBack& before,
                           const is6cab::fuzz::ReadBack& after, const Edit& edit) {
    for (const auto& [key, file] : before.files) {
        if (!file.whole || file.listed != 1) continue;
        if (!edit.chosen_mask.empty() &&
            is6cab::fuzz::may_match(file.cabinet_path, edit.chosen_mask))
            continue;
        const auto now = after.files.find(key);
        if (now == after.files.end() || now->second.listed != 1 || !now->second.whole)
            finding(file.cabinet_path + " no longer reads back whole");
        if (file.bytes && now->second.bytes && *file.bytes != *now->second.bytes)
            finding(file.cabinet_path + " reads back otherwise");
    }
}

void run_edit(const Edit& edit, const Parts& parts, const is6cab::fuzz::ReadBack& before,
              bool listed_before) {
    const fs::path set = work_folder() / "set";
    const std::string header = (set / PART_NAMES[0]).string();
    write_set(set, parts);
    current_command = joined(edit.words);
    std::set<int> codes = EDIT_EXIT_CODES;
    codes.insert(edit.more_codes.begin(), edit.more_codes.end());
    const int code = run_command(edit.words, codes);
    check_nothing_written_beside();
    if (code != 0 && code != 1) {
        check_set_unchanged(set, parts);
        return;
    }
    check_set_files_after_success(set);
    if (listed_before && run_reading({"l", header}) != 0)
        finding("l fails on the set after the edit");
    const is6cab::fuzz::ReadBack after = is6cab::fuzz::read_back(
        run_reading, header, work_folder() / "after", work_folder() / "stdout");
    check_untouched_files(before, after, edit);
    check_nothing_written_beside();
}

}  // namespace

// Edits flush what they write to the disk at every step, which costs far more than the edit
// itself on a disk; memory (/dev/shm) serves as well. Two threads still compress and expand
// side by side, at a fraction of the cost of one for every processor, in every run.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::error_code error;
    if (fs::is_directory("/dev/shm", error)) ::setenv("TMPDIR", "/dev/shm", 0);
    ::setenv("IS6CAB_THREADS", "2", 0);
    return 0;
}

// Every undefined-behaviour report is a finding.
extern "C" const char* __ubsan_default_options() {
    return "halt_on_error=1:print_stacktrace=1";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Parts parts = is6cab::fuzz::split_parts({data, size});
    if (parts.empty()) return 0;
    const fs::path set = work_folder() / "set";
    const std::string header = (set / PART_NAMES[0]).string();
    write_add_folder();

    write_set(set, parts);
    current_command = "reading the set before the edits";
    const bool listed_before = run_reading({"l", header}) == 0;
    const is6cab::fuzz::ReadBack before = read_before(parts, header);
    const std::string name = write_disk_folders(before);

    for (const Edit& edit : edits_of(header, name)) run_edit(edit, parts, before, listed_before);
    return 0;
}
