// Editing commands killed part-way: each command runs under strace, which kills it at the
// k-th call of one of the system calls that change files; then the set is opened with `l`,
// and its directory must hold exactly the files of the set as they were before the command,
// or exactly as the command leaves them, byte for byte, and nothing else.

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

// How often the command makes each of the calls, from a traced run.
std::map<std::string, int> count_calls(const std::string& strace, const fs::path& dir,
                                       const std::vector<std::string>& words) {
    const fs::path log = dir.parent_path() / "calls.log";
    const std::vector<std::string> traced = tool_under_strace(
        {"-f", "-o", log.string(), "-e", "trace=" + joined(CHANGING_CALLS)}, words);
    const ToolResult result = run_program(strace, traced, dir);
    EXPECT_NE(result.exit_code, 128 + SIGKILL) << result.err;
    // strace counts the calls to inject at for each thread on its own: only those of the
    // program's first thread, which makes every change to the set, are kill points. The
    // workers' calls (as many as there are processors) would be points the kill never reaches.
    std::map<std::string, int> counts;
    std::ifstream in(log);
    const std::regex call(R"(^(\d+)\s+(\w+)\()");
    std::smatch match;
    std::string first_thread;
    for (std::string line; std::getline(in, line);) {
        if (!std::regex_search(line, match, call)) continue;
        if (first_thread.empty()) first_thread = match[1];
        if (match[1] == first_thread) ++counts[match[2]];
    }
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
    std::map<std::string, std::string> renames{};  // the set's files named in another case
};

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
        {"s: volumes 3 and 4 emptied and deleted", four_volume_set(), {"s", "data1.hdr"}},
        {"d of the last file of a volume in an upper-case set, killed at every call",
         two_volume_set(),
         {"d", "DATA1.HDR", "last.txt"},
         {},
         true,
         {{"data1.hdr", "DATA1.HDR"}, {"data1.cab", "DATA1.CAB"}, {"data2.cab", "DATA2.CAB"}}},
        {"s of a mixed-case set: volumes 3 and 4 deleted by their names",
         four_volume_set(),
         {"s", "data1.hdr"},
         {},
         false,
         {{"data1.hdr", "Data1.hdr"},
          {"data2.cab", "DATA2.cab"},
          {"data3.cab", "data3.CAB"},
          {"data4.cab", "DATA4.CAB"}}},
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
        for (const auto& [name, on_disk] : c.renames) fs::rename(work / name, work / on_disk);
        const DirectoryFiles before = files_in(work);
        // What a stopped edit may leave beside the set is named after the header as it is.
        const auto header = c.renames.count("data1.hdr") ? c.renames.at("data1.hdr") : "data1.hdr";
        const std::set<std::string> edit_files = {header + "-journal", header + "-new"};
        const auto prepare = [&] {
            put_dated_files(work, before);
            if (!c.disk_files.empty()) put_dated_files(work / "in", c.disk_files);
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
                for (const auto& [name, bytes] : files_in(work))
                    if (!before.count(name) && !after.count(name)) {
                        EXPECT_TRUE(edit_files.count(name)) << name;
                    }

                const ToolResult opened = run_tool({"l", "-o", "data1.hdr"}, work);
                ASSERT_EQ(opened.exit_code, 0) << opened.err;
                const DirectoryFiles now = files_in(work);
                const bool rolled_back = opened.err.find(" (rolled back)\n") != std::string::npos;
                const bool completed = opened.err.find(" (completed)\n") != std::string::npos;
                if (rolled_back || completed) {
                    EXPECT_EQ(opened.err.find("Recovered an interrupted edit of " + header + " ("),
                              BANNER_QUIET.size())
                        << opened.err;
                }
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

// The same commands interrupted (SIGINT, SIGTERM, SIGHUP) at calls of theirs: each ends as
// killed by that signal, with no journal and nothing else left beside the set, and the set is
// exactly as before (rolled back) or exactly as after (past the commit, finished), before any
// other command looks at it.
TEST(InterruptedEdit, EndsAsBeforeOrAsAfterWithNothingLeftBehind) {
    const std::string strace = usable_strace();
    if (strace.empty()) GTEST_SKIP() << "strace cannot trace here (scripts/setup.sh installs it)";
    const char* const signals[] = {"SIGINT", "SIGTERM", "SIGHUP"};
    const int numbers[] = {SIGINT, SIGTERM, SIGHUP};
    for (const KillCase& c : kill_cases()) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path work = dir / "set";
        fs::create_directories(work);
        write_set(c.set, work);
        for (const auto& [name, on_disk] : c.renames) fs::rename(work / name, work / on_disk);
        const DirectoryFiles before = files_in(work);
        const auto prepare = [&] {
            put_dated_files(work, before);
            if (!c.disk_files.empty()) put_dated_files(work / "in", c.disk_files);
        };
        prepare();
        ASSERT_EQ(run_tool(c.words, work).exit_code, 0);
        const DirectoryFiles after = files_in(work);

        prepare();
        const std::map<std::string, int> counts = count_calls(strace, work, c.words);
        int stops = 0;
        for (const auto& [call, count] : counts) {
            for (int k : kill_points(count, false)) {
                const std::size_t which = static_cast<std::size_t>(stops++) % 3;
                SCOPED_TRACE(call + " " + std::to_string(k) + " " + signals[which]);
                prepare();
                const ToolResult stopped =
                    run_program(strace,
                                tool_under_strace({"-f", "-o", "/dev/null", "-e",
                                                   "inject=" + call + ":signal=" + signals[which] +
                                                       ":when=" + std::to_string(k)},
                                                  c.words),
                                work);
                ASSERT_EQ(stopped.exit_code, 128 + numbers[which]) << stopped.err;
                const DirectoryFiles now = files_in(work);
                EXPECT_TRUE(now == before || now == after) << "neither the set before nor after";
            }
        }
        EXPECT_GT(stops, 0);
    }
}

}  // namespace
}  // namespace is6cab::testing
