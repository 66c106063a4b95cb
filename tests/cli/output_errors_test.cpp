// Standard output that cannot be written is a failure: every command run with its standard
// output on a full device says so after its usual messages and ends with exit code 12, and an
// edit whose progress lines cannot be written leaves the set as it was.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "builder/sample_set.hpp"
#include "support/run_tool.hpp"
#include "support/temp_dir.hpp"

namespace is6cab::testing {
namespace {

namespace fs = std::filesystem;

const std::string WRITE_FAILURE = "\nCan not write to file, error code 28\n";  // ENOSPC

// The tool with its standard output on /dev/full, which takes no byte.
ToolResult run_tool_into_full_device(const std::vector<std::string>& words, const fs::path& dir) {
    std::vector<std::string> shell_words = {"-c", "exec \"$0\" \"$@\" >/dev/full", IS6CAB_BINARY};
    shell_words.insert(shell_words.end(), words.begin(), words.end());
    return run_program("/bin/sh", shell_words, dir);
}

// The sample set and a disk file for the commands that store one.
void prepare(const fs::path& dir) {
    write_set(sample_set(), dir);
    write_file_bytes(dir / "new.txt", text_bytes("new text\r\n"));
}

std::map<std::string, std::vector<std::uint8_t>> files_of(const fs::path& dir) {
    std::map<std::string, std::vector<std::uint8_t>> files;
    for (const auto& item : fs::directory_iterator(dir))
        if (item.is_regular_file()) files[item.path().filename()] = read_file_bytes(item.path());
    return files;
}

enum class Output {
    at_end,       // values or progress lines only, which fail when flushed at the end
    interleaved,  // values between labels: the next write after the first flush fails
    none,         // nothing for standard output
};

struct OutputCase {
    std::vector<std::string> words;
    Output output;
};

TEST(OutputErrors, ARunWhoseOutputCannotBeWrittenFails) {
    const OutputCase cases[] = {
        {{"l", "data1.hdr"}, Output::at_end},
        {{"l", "-o", "data1.hdr"}, Output::at_end},
        {{"i", "-v", "data1.hdr"}, Output::at_end},
        {{"x", "data1.hdr", "*", "out/"}, Output::at_end},
        {{"g", "-v", "data1.hdr"}, Output::interleaved},
        {{"c", "data1.hdr"}, Output::interleaved},
        {{"t", "data1.hdr"}, Output::interleaved},
        // The progress lines of an edit must arrive before it takes effect: it rolls back.
        {{"r", "data1.hdr", "0", "new.txt"}, Output::at_end},
        {{"a", "-gHelp Files", "data1.hdr", "new.txt"}, Output::at_end},
        {{"r", "-o", "data1.hdr", "0", "new.txt"}, Output::none},
        {{"d", "data1.hdr", "docs/*"}, Output::none},
        {{"i", "data1.hdr"}, Output::none},
    };
    for (const OutputCase& c : cases) {
        std::string trace;
        for (const std::string& word : c.words) trace += word + " ";
        SCOPED_TRACE(trace);
        TempDir good_dir, full_dir;
        prepare(good_dir.path());
        prepare(full_dir.path());
        const auto before = files_of(full_dir.path());

        const ToolResult good = run_tool(c.words, good_dir.path());
        ASSERT_EQ(good.exit_code, 0) << good.err;
        const ToolResult full = run_tool_into_full_device(c.words, full_dir.path());
        switch (c.output) {
            case Output::at_end:
                EXPECT_EQ(full.err, good.err + WRITE_FAILURE);
                break;
            case Output::interleaved:
                ASSERT_TRUE(full.err.ends_with(WRITE_FAILURE)) << full.err;
                EXPECT_TRUE(good.err.starts_with(
                    full.err.substr(0, full.err.size() - WRITE_FAILURE.size())))
                    << full.err;
                break;
            case Output::none:
                EXPECT_EQ(full.err, good.err);
                EXPECT_EQ(full.exit_code, 0);
                EXPECT_EQ(files_of(full_dir.path()), files_of(good_dir.path()));
                continue;
        }
        EXPECT_EQ(full.exit_code, 12);
        EXPECT_EQ(files_of(full_dir.path()), before);
    }
}

}  // namespace
}  // namespace is6cab::testing
