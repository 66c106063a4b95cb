// IS6CAB_THREADS=1 means one thread: no command that reads or stores data starts another (no
// worker, no digest thread), as strace sees the tool's calls.

#include <fstream>
#include <iterator>

#include "edit/edit_support.hpp"
#include "support/thread_setting.hpp"

namespace is6cab::testing {
namespace {

// Runs four commands one after another under strace and then searches what strace wrote down. Only
// clone and clone3 are traced, so any traced call at all means that something was started.
TEST(OneThread, NoCommandStartsAnotherThread) {
    const std::string strace = usable_strace();
    if (strace.empty()) GTEST_SKIP() << "strace cannot trace here (scripts/setup.sh installs it)";
    // Declared ahead of the loop so that the setting covers every run in it.
    ThreadSetting one(1);
    const std::vector<std::vector<std::string>> commands = {
        {"x", "-o", "data1.hdr", "*", "out/"},
        {"i", "-o", "data1.hdr", "*"},
        {"r", "-o", "data1.hdr", "readme.txt", "in/readme.txt"},
        {"a", "-o", "-gMain", "data1.hdr", "in/new.txt"},
    };
    for (const auto& words : commands) {
        SCOPED_TRACE(words[0]);
        // Each command gets a fresh directory, so that what one command writes is not there for
        // the next.
        TempDir dir;
        write_set(two_volume_set(), dir.path());
        put_dated_files(dir / "in", {{"readme.txt", text_lines("new readme", 400)},
                                     {"new.txt", text_lines("new", 300)}});
        const std::string trace = (dir / "trace").string();
        const ToolResult result = run_program(
            strace, tool_under_strace({"-f", "-o", trace, "-e", "trace=clone,clone3"}, words),
            dir.path());
        EXPECT_EQ(result.exit_code, 0) << result.err;
        std::ifstream in(trace);
        const std::string calls{std::istreambuf_iterator<char>(in), {}};
        // The search for "clone" finds clone3 as well.
        EXPECT_EQ(calls.find("clone"), std::string::npos) << calls;
    }
}

}  // namespace
}  // namespace is6cab::testing
