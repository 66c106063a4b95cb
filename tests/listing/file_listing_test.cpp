// The `l` command end to end: file lines on standard output, heading and totals on
// standard error, compared byte for byte.

#include <gtest/gtest.h>

#include "builder/cab_builder.hpp"
#include "support/banner.hpp"
#include "support/run_tool.hpp"
#include "support/temp_dir.hpp"

namespace is6cab::testing {
namespace {

// Builds a small cabinet set afresh for each test, runs the tool on it and checks both output
// streams and the exit code. The expected texts are put together from the constants here, so a
// change to the set in SetUp must be matched in them. Strings joined from others stand below their
// parts, since they are initialised in order of declaration.
const std::string TITLE = "is6cab: cabinet utility for InstallShield 6.x cabinets\n";
const std::string VERSION = version_lines();
const std::string HEADING =
    "\nDate       Time   OrigSize  Attr  CompSize   Ind FileName\n"
    "========== ===== ========== ==== ========== ==== =================\n";
const std::string RULE = "                 ----------      ---------- -------------------\n";

// Every file is dated 0x2C41 at 0x6000; sizes are stored plain, so both columns agree
// except where the entry says otherwise.
const std::string README = "02-01-2002 12:00          5 AR__          5    0 readme.txt\n";
const std::string TOOL = "02-01-2002 12:00         10 ARHS         10    1 bin\\tool.dll\n";
// The size 3000000000 prints as a signed 32-bit number: 3000000000 - 4294967296 = -1294967296.
const std::string BIG = "02-01-2002 12:00 -1294967296 ____          1    2 big.bin\n";
const std::string C_DLL = "02-01-2002 12:00          3 A___          3    3 bin\\c.dll\n";
const std::string X_DLL = "02-01-2002 12:00          1 A___          1    4 x.dll\n";
const std::string ALL_LINES = README + TOOL + BIG + C_DLL + X_DLL;
// The total is signed as well: 5 + 10 + 3 + 1 = 19, and -1294967296 + 19 = -1294967277. The stored
// sizes add up to 5 + 10 + 1 + 3 + 1 = 20.
const std::string ALL_TOTALS =
    RULE + "                 -1294967277              20    5 file(s) total\n";

// The attribute bits decide the letters in the listing: 0x21 gives AR__, 0x27 gives ARHS, 0x20
// gives A___ and 0 gives four underscores. The directory is an index into the set's directories,
// where 0 is the unnamed root.
FileSpec plain(std::string name, std::string_view text, std::uint32_t attributes,
               std::uint16_t directory = 0) {
    FileSpec file = text_file(std::move(name), text, Storage::plain, directory);
    file.attributes = attributes;
    return file;
}

class FileListing : public ::testing::Test {
  protected:
    void SetUp() override {
        SetSpec desc;
        desc.directories = {"", "bin"};
        FileSpec big = plain("big.bin", "x", 0);
        // Only the recorded size is raised; the data stays one byte, which is why the two size
        // columns differ for this file.
        big.raw.expanded_size = 3000000000u;
        desc.files = {plain("readme.txt", "hello", 0x21), plain("tool.dll", "0123456789", 0x27, 1),
                      big, plain("c.dll", "abc", 0x20, 1), plain("x.dll", "y", 0x20)};
        // Both ends of a group's range are included. Files 2 and 4 belong to no group, so the
        // tests can see what happens to ungrouped files.
        desc.groups = {{.name = "Program Files", .first_file = 0, .last_file = 1},
                       {.name = "<TARGETDIR>", .first_file = 3, .last_file = 3}};
        write_set(desc, dir.path());
    }

    ToolResult run(const std::vector<std::string>& words) { return run_tool(words, dir.path()); }

    TempDir dir;
};

TEST_F(FileListing, WholeSetUnderEveryCommandWord) {
    for (const char* word : {"l", "L", "list"}) {
        const ToolResult result = run({word, "data1.hdr"});
        EXPECT_EQ(result.out, ALL_LINES) << word;
        EXPECT_EQ(result.err, TITLE + VERSION + HEADING + ALL_TOTALS) << word;
        EXPECT_EQ(result.exit_code, 0) << word;
    }
}

TEST_F(FileListing, QuietLeavesTheFileLinesAlone) {
    // With -o the title, heading and totals go, but the version lines still reach standard error.
    const ToolResult result = run({"l", "-o", "data1.hdr"});
    EXPECT_EQ(result.out, ALL_LINES);
    EXPECT_EQ(result.err, VERSION);
    EXPECT_EQ(result.exit_code, 0);
}

TEST_F(FileListing, GroupsAsDirectoriesPrefixTheStoredGroupName) {
    const ToolResult result = run({"l", "-f", "-o", "data1.hdr"});
    // Files 2 and 4 keep their plain lines because no group holds them.
    EXPECT_EQ(result.out,
              "02-01-2002 12:00          5 AR__          5    0 Program Files\\readme.txt\n"
              "02-01-2002 12:00         10 ARHS         10    1 Program Files\\bin\\tool.dll\n" +
                  BIG +
                  "02-01-2002 12:00          3 A___          3    3 <TARGETDIR>\\bin\\c.dll\n" +
                  X_DLL);
    EXPECT_EQ(result.err, VERSION);
    EXPECT_EQ(result.exit_code, 0);
}

TEST_F(FileListing, SlashesTypedOnTheCommandLineSelectAsBackslashes) {
    // 13 is 10 + 3, tool.dll and c.dll; x.dll lies in the root, so a mask on bin passes it by.
    const std::string two_dlls =
        RULE + "                         13              13    2 file(s) total\n";
    for (const char* mask : {"bin\\*.dll", "bin/*.dll"}) {
        const ToolResult result = run({"l", "-d", "data1.hdr", mask});
        EXPECT_EQ(result.out, TOOL + C_DLL) << mask;
        EXPECT_EQ(result.err, TITLE + VERSION + HEADING + two_dlls) << mask;
        EXPECT_EQ(result.exit_code, 0) << mask;
    }
    const std::string one_file =
        RULE + "                          3               3    1 file(s) total\n";
    // Square brackets in a mask match the angle brackets of the stored name, which the listing
    // still prints. The star reaches across the bin directory, and the last mask shows that letter
    // case and a leading slash make no difference.
    for (const char* mask : {"[TARGETDIR]\\*", "[TARGETDIR]/*", "/[targetdir]/*.DLL"}) {
        const ToolResult result = run({"l", "-f", "data1.hdr", mask});
        EXPECT_EQ(result.out,
                  "02-01-2002 12:00          3 A___          3    3 <TARGETDIR>\\bin\\c.dll\n")
            << mask;
        EXPECT_EQ(result.err, TITLE + VERSION + HEADING + one_file) << mask;
        EXPECT_EQ(result.exit_code, 0) << mask;
    }
}

TEST_F(FileListing, SelectionEndsAndWarningsReachTheUser) {
    struct Case {
        std::vector<std::string> words;
        std::string out, err;
        int exit_code;
    };
    const std::string one_file =
        RULE + "                          1               1    1 file(s) total\n";
    // An empty selection prints no heading and still exits with 0, while index 5 is just past the
    // last file, 4, and ends with 12. In the last case file 4 is outside the named group, so its
    // line appears only because the group is ignored.
    const Case cases[] = {
        {{"l", "data1.hdr", "bin/*.dll"},  // without -d the directory is not seen
         "",
         TITLE + VERSION + "\nNo files matched the criteria, duh !\n",
         0},
        {{"l", "-o", "data1.hdr", "5"}, "", VERSION + "\nInvalid file index specified\n", 12},
        {{"l", "-gProgram files", "data1.hdr", "4"},
         X_DLL,
         TITLE + VERSION +
             "WARNING: FileGroup specified when referencing file by index, option ignored\n" +
             HEADING + one_file,
         0},
    };
    for (const Case& c : cases) {
        const ToolResult result = run(c.words);
        // The last word, a mask or an index, differs in each case and so tells which one failed.
        EXPECT_EQ(result.out, c.out) << c.words.back();
        EXPECT_EQ(result.err, c.err) << c.words.back();
        EXPECT_EQ(result.exit_code, c.exit_code) << c.words.back();
    }
}

}  // namespace
}  // namespace is6cab::testing
