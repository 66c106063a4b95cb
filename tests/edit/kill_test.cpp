// Editing commands killed part-way: each command runs under strace, which kills it at the
// k-th call of one of the system calls that change files; then the set is opened with `l`,
// and its directory must hold exactly the files of the set as they were before the command,
// or exactly as the command leaves them, byte for byte, and nothing else.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <regex>

#include "edit/edit_support.hpp"
#include "platform/processors.hpp"

namespace is6cab::testing {
namespace {

namespace fs = std::filesystem;

// Every call by which a run changes what lies in a directory or a file. A kill before any
// other call leaves the files as a kill before the next of these does.
const std::vector<std::string> CHANGING_CALLS = {
    "openat",    "write",  "pwrite64", "ftruncate", "copy_file_range", "rename", "renameat",
    "renameat2", "unlink", "unlinkat", "fsync",     "fdatasync",       "fchmod"};

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ",") + name;
    return text;
}

// The files, each dated as the builder dates its files: an add records the time.
void put_files(const fs::path& dir, const DirectoryFiles& files) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const auto& [name, bytes] : files) {
        write_file_bytes(dir / name, bytes);
        const struct timespec times[2] = {{DEFAULT_SECONDS, 0}, {DEFAULT_SECONDS, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (dir / name).c_str(), times, 0), 0);
    }
}

// How often the command makes each of the calls, from a traced run.
std::map<std::string, int> count_calls(const std::string& strace, const fs::path& dir,
                                       const std::vector<std::string>& words) {
    const fs::path log = dir.parent_path() / "calls.log";
    const std::vector<std::string> traced = tool_under_strace(
        {"-f", "-o", log.string(), "-e", "trace=" + joined(CHANGING_CALLS)}, words);
    const ToolResult result = run_program(strace, traced, dir);
    EXPECT_NE(result.exit_code, 128 + SIGKILL) << result.err;
    std::map<std::string, int> counts;
    std::ifstream in(log);
    const std::regex call(R"(^\d+\s+(\w+)\()");
    std::smatch match;
    for (std::string line; std::getline(in, line);)
        if (std::regex_search(line, match, call)) ++counts[match[1]];
    return counts;
}

// The k to kill at among `count` calls: all of them for a small command, else the first and
// last few and a spread between.
std::vector<int> kill_points(int count, bool every) {
    std::vector<int> points;
    for (int k = 1; k <= count; ++k)
        if (every || count <= 8 || k <= 3 || k > count - 3 || k % (count / 6 + 1) == 0)
            points.push_back(k);
    return points;
}

struct KillCase {
    std::string name;
    SetSpec set;
    std::vector<std::string> words;
    DirectoryFiles disk_files{};  // in the directory "in" beside the set's
    bool every_call = false;
};

SetSpec three_volumes() {
    SetSpec set;
    set.files = {{.name = "engine.dll", .data = text_lines("engine", 30)},
                 {.name = "setup.txt", .data = text_lines("setup", 30), .volume = 2},
                 {.name = "big.bin",
                  .data = pseudo_random_bytes(6000, 1),
                  .storage = Storage::plain,
                  .volume = 2,
                  .split = {2000, 2500}},
                 {.name = "after.txt", .data = text_lines("after", 20), .volume = 4}};
    set.groups = {{.name = "Engine", .first_file = 0, .last_file = 0},
                  {.name = "Main", .first_file = 1, .last_file = 3}};
    return set;
}

std::vector<KillCase> kill_cases() {
    return {
        {"z of one file, killed at every call",
         two_volume_set(),
         {"z", "data1.hdr", "guide.txt"},
         {},
         true},
        {"d of the last file of a volume, killed at every call",
         two_volume_set(),
         {"d", "data1.hdr", "last.txt"},
         {},
         true},
        {"d of files whose data moves down", two_volume_set(), {"d", "data1.hdr", "*e*"}},
        {"r of a split file and a file in the middle",
         two_volume_set(),
         {"r", "data1.hdr", "*.bin", "in/"},
         {{"big.bin", text_lines("new big", 200)}}},
        {"r of the last file of a volume, killed at every call",
         two_volume_set(),
         {"r", "data1.hdr", "1", "in/new.txt"},
         {{"new.txt", text_lines("new guide", 300)}},
         true},
        {"a in place of a file and into new entries",
         two_volume_set(),
         {"a", "-gMain", "data1.hdr", "in/*"},
         {{"readme.txt", text_lines("new readme", 50)}, {"added.txt", text_lines("added", 70)}}},
        {"s: volumes 3 and 4 emptied and deleted", three_volumes(), {"s", "data1.hdr"}},
    };
}

TEST(KilledEdit, LeavesTheSetAsBeforeOrAsAfter) {
    const std::string strace = usable_strace();
    if (strace.empty()) GTEST_SKIP() << "strace cannot trace here (scripts/setup.sh installs it)";

    for (const KillCase& c : kill_cases()) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path work = dir / "set";
        fs::create_directories(work);
        write_set(c.set, work);
        const DirectoryFiles before = files_in(work);
        const auto prepare = [&] {
            put_files(work, before);
            if (!c.disk_files.empty()) put_files(work / "in", c.disk_files);
        };

        prepare();
        const ToolResult done = run_tool(c.words, work);
        ASSERT_EQ(done.exit_code, 0) << done.err;
        const DirectoryFiles after = files_in(work);
        ASSERT_FALSE(after == before);

        prepare();
        const std::map<std::string, int> counts = count_calls(strace, work, c.words);
        ASSERT_TRUE(files_in(work) == after) << "the traced run differs";
        int kills = 0;
        for (const auto& [call, count] : counts) {
            for (int k : kill_points(count, c.every_call)) {
                SCOPED_TRACE(call + " " + std::to_string(k));
                prepare();
                const std::vector<std::string> words = tool_under_strace(
                    {"-f", "-o", "/dev/null", "-e",
                     "inject=" + call + ":signal=SIGKILL:when=" + std::to_string(k)},
                    c.words);
                const ToolResult killed = run_program(strace, words, work);
                ASSERT_EQ(killed.exit_code, 128 + SIGKILL);
                ++kills;

                const ToolResult opened = run_tool({"l", "-o", "data1.hdr"}, work);
                ASSERT_EQ(opened.exit_code, 0) << opened.err;
                const DirectoryFiles now = files_in(work);
                const bool rolled_back = opened.err.find(" (rolled back)\n") != std::string::npos;
                const bool completed = opened.err.find(" (completed)\n") != std::string::npos;
                if (now == before) {
                    EXPECT_FALSE(completed) << opened.err;
                } else {
                    ASSERT_TRUE(now == after) << "neither the set before nor after: " << opened.err;
                    EXPECT_FALSE(rolled_back) << opened.err;
                }
            }
        }
        EXPECT_GT(kills, 0);
    }
}

}  // namespace
}  // namespace is6cab::testing
