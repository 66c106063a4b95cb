// Extraction interrupted (SIGINT, SIGTERM) while it writes: the run ends as killed by the
// signal, the file being written is gone (no file whose bytes were not all written stays under
// its name), and the lines of the files finished before it are shown, those alone.

#include <csignal>
#include <set>
#include <sstream>

#include "edit/edit_support.hpp"

namespace is6cab::testing {
namespace {

namespace fs = std::filesystem;

TEST(InterruptedExtraction, LeavesOnlyWholeFilesAndTheirLines) {
    const std::string strace = usable_strace();
    if (strace.empty()) GTEST_SKIP() << "strace cannot trace here (scripts/setup.sh installs it)";
    std::string big;
    for (int i = 0; big.size() < (6u << 20); ++i) big += "line " + std::to_string(i) + "\n";
    SetSpec desc;
    desc.files = {
        text_file("a.txt", "first"),
        {.name = "big.txt", .data = text_bytes(big)},
        {.name = "plain.bin", .data = pseudo_random_bytes(3 << 20, 4), .storage = Storage::plain},
        text_file("c.txt", "last")};
    std::map<std::string, Bytes> whole;
    for (const FileSpec& file : desc.files) whole[file.name] = file.data;
    struct Stop {
        int write;  // the write of the output files to stop at
        const char* signal;
        int number;
    };
    const std::vector<Stop> stops = {{1, "SIGINT", SIGINT},     {2, "SIGTERM", SIGTERM},
                                     {5, "SIGINT", SIGINT},     {40, "SIGINT", SIGINT},
                                     {120, "SIGTERM", SIGTERM}, {200, "SIGINT", SIGINT}};
    for (const Stop& stop : stops) {
        SCOPED_TRACE(std::to_string(stop.write) + " " + stop.signal);
        TempDir dir;
        write_set(desc, dir.path());
        const ToolResult result =
            run_program(strace,
                        tool_under_strace({"-f", "-o", "/dev/null", "-e",
                                           "inject=pwrite64:signal=" + std::string(stop.signal) +
                                               ":when=" + std::to_string(stop.write)},
                                          {"x", "data1.hdr", "*", "out/"}),
                        dir.path());
        EXPECT_EQ(result.exit_code, 128 + stop.number) << result.err;
        std::set<std::string> shown;
        std::istringstream lines(result.out);
        for (std::string line; std::getline(lines, line);) shown.insert(line);
        std::set<std::string> left;
        if (fs::exists(dir / "out"))
            for (const auto& [name, bytes] : files_in(dir / "out")) {
                left.insert("out/" + name);
                EXPECT_TRUE(bytes == whole.at(name)) << name << " is not whole";
            }
        EXPECT_EQ(shown, left);
        EXPECT_LT(left.size(), desc.files.size());
    }
}

}  // namespace
}  // namespace is6cab::testing
