// A file's line comes as soon as the file is written and its digest compared, not when the
// next line or the end of the run comes: on a terminal (where each line goes out as it is
// written), the line of a small first file is written while a large second file's bytes
// still go to disk. strace shows the order of the calls, which one thread makes.

#include <fstream>
#include <iterator>

#include "edit/edit_support.hpp"
#include "support/thread_setting.hpp"

namespace is6cab::testing {
namespace {

TEST(LineWhenDone, TheFirstFilesLineComesWhileTheNextFileIsWritten) {
    const std::string strace = usable_strace();
    if (strace.empty()) GTEST_SKIP() << "strace cannot trace here (scripts/setup.sh installs it)";
    SetSpec desc;
    std::string big;
    for (int i = 0; big.size() < (24u << 20); ++i) big += "line " + std::to_string(i) + "\n";
    desc.files = {text_file("first.txt", "small"), {.name = "big.txt", .data = text_bytes(big)}};
    for (const unsigned threads : {1u, 4u}) {
        for (const std::string command : {"x", "i"}) {
            SCOPED_TRACE(command + " on " + std::to_string(threads) + " threads");
            ThreadSetting setting(threads);
            TempDir dir;
            write_set(desc, dir.path());
            const std::string trace = (dir / "trace").string();
            std::vector<std::string> words = {command, "data1.hdr", "*"};
            if (command == "x") words.push_back("out/");
            if (command == "i") words.insert(words.begin() + 1, "-v");
            const ToolResult result = run_program_on_terminal(
                strace,
                tool_under_strace({"-f", "-o", trace, "-e", "trace=write,pwrite64,read,pread64",
                                   "-e", "signal=none", "-qq"},
                                  words),
                dir.path(), {.out = true});
            EXPECT_EQ(result.exit_code, 0) << result.err;
            std::ifstream in(trace);
            std::vector<std::string> calls;
            for (std::string line; std::getline(in, line);) calls.push_back(line);
            const std::string first_line =
                command == "x" ? "write(1, \"out/first.txt\\n\"" : "write(1, \"first.txt: OK\\n\"";
            std::size_t line_at = calls.size(), last_data_call = 0;
            for (std::size_t k = 0; k < calls.size(); ++k) {
                if (calls[k].find(first_line) != std::string::npos && line_at == calls.size())
                    line_at = k;
                // The big file's bytes: written to it (x) or read from the volume (i).
                const bool data = command == "x" ? calls[k].find("pwrite64(") != std::string::npos
                                                 : calls[k].find("pread64(") != std::string::npos;
                if (data) last_data_call = k;
            }
            ASSERT_LT(line_at, calls.size()) << "no line of first.txt";
            EXPECT_LT(line_at, last_data_call);
        }
    }
}

}  // namespace
}  // namespace is6cab::testing
