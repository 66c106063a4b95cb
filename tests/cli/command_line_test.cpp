// End-to-end tests of the command line: the real binary, run in a temporary directory,
// with standard output, standard error and the exit code compared exactly.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "builder/cab_builder.hpp"
#include "support/banner.hpp"
#include "support/native_path.hpp"
#include "support/run_tool.hpp"
#include "support/temp_dir.hpp"

namespace is6cab::testing {
namespace {

const std::string TITLE = "is6cab: cabinet utility for InstallShield 6.x cabinets\n";
const std::string VERSION_LINES = version_lines();
const std::string BANNER = TITLE + VERSION_LINES;

std::string usage(const std::string& program_name) {
    return "\nUsage: " + program_name +
           " <cmd> [-opts] <cab> [file index|fmask|path] [disk fmask|path]\n"
           "Commands\n"
           "\tl: list Files\n"
           "\tg: list File Groups    c: list Components   t: list Setup Types\n"
           "\ts: convert multi-volume cab to a single volume (not recommended)\n"
           "\te: extract files (specify <cab index|mask> when specifying <disk path>)\n"
           "\tx: same as 'e' with subdirs\n"
           "\ti: check files: sizes and MD5 digests (same syntax as 'l')\n"
           "\tr: replace files in cab (same syntax as 'e')\n"
           "\td: delete files from cab (specify <cab index|mask>)\n"
           "\ta: add files to cab (<cab path> is optional; must specify -g OR -f)\n"
           "\tz: zero-size files (specify <cab index|mask>)\n"
           "Options\n"
           "\tv: verbose info mode\n"
           "\tr: extract subdirs/recurse and store subdirs\n"
           "\td: include directories in cab matches\n"
           "\tg<name|index>: specifies File Group to work with\n"
           "\to: suppress supplementary output (start msg, comments, etc.)\n"
           "\tf: treat File Groups as directories (usefull for GUI, wrappers)\n";
}

// The usage line names the program as it was started: its file name, "is6cab.exe" on
// Windows.
const std::string USAGE = usage(std::filesystem::path(IS6CAB_BINARY).filename().string());
const std::string CATCH_ALL =
    "\nAn exception occured\nThis might be a new version of InstallShield unsupported at this "
    "moment\n";

// ---------------------------------------------------------------------------------------
// A minimal valid set written byte by byte: one top-level directory, one plain file of
// five bytes in volume 1, no file groups, components or setup types.

void put(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i) bytes.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

std::vector<std::uint8_t> block_84(std::uint32_t descriptor_offset, std::uint32_t descriptor_size) {
    std::vector<std::uint8_t> block(84);
    put(block, 0, 0x28635349, 4);
    put(block, 4, 0x01000000, 4);
    put(block, 12, descriptor_offset, 4);
    put(block, 16, descriptor_size, 4);
    return block;
}

constexpr char FILE_NAME[] = "readme.txt";
constexpr char FILE_DATA[] = "hello";

void write_minimal_set(const std::filesystem::path& dir) {
    constexpr std::uint32_t DESCRIPTOR_AT = 84, DESCRIPTOR_SIZE = 648, SETUP_BLOCK = 640;
    // File table: one directory offset, one 87-byte entry, then "" and the file name.
    constexpr std::uint32_t ENTRY_AT = 4, DIRECTORY_NAME_AT = ENTRY_AT + 87,
                            FILE_NAME_AT = DIRECTORY_NAME_AT + 1;
    const std::uint32_t table_size = FILE_NAME_AT + sizeof FILE_NAME;

    std::vector<std::uint8_t> header = block_84(DESCRIPTOR_AT, DESCRIPTOR_SIZE);
    header.resize(DESCRIPTOR_AT + DESCRIPTOR_SIZE + table_size);
    const std::size_t d = DESCRIPTOR_AT;
    put(header, d + 12, DESCRIPTOR_SIZE, 4);  // file table right after the descriptor block
    put(header, d + 20, table_size, 4);
    put(header, d + 24, table_size, 4);
    put(header, d + 28, 1, 2);  // directory count
    put(header, d + 36, 4, 4);
    put(header, d + 40, 1, 4);  // file count
    put(header, d + 44, ENTRY_AT, 4);
    put(header, d + 630, SETUP_BLOCK, 4);  // the setup type block: count 0, offset 0

    const std::size_t t = d + DESCRIPTOR_SIZE;
    put(header, t, DIRECTORY_NAME_AT, 4);
    const std::size_t e = t + ENTRY_AT;
    const std::uint64_t size = sizeof FILE_DATA - 1;
    put(header, e + 2, size, 8);
    put(header, e + 10, size, 8);
    put(header, e + 18, 84, 8);  // data offset in volume 1
    put(header, e + 58, FILE_NAME_AT, 4);
    put(header, e + 64, 0x20, 4);    // archive
    put(header, e + 68, 0x2C41, 2);  // 2002-02-01
    put(header, e + 70, 0x6000, 2);  // 12:00:00
    put(header, e + 85, 1, 2);       // volume 1
    for (std::size_t i = 0; i < sizeof FILE_NAME; ++i)
        header.at(t + FILE_NAME_AT + i) = static_cast<std::uint8_t>(FILE_NAME[i]);

    std::vector<std::uint8_t> volume = block_84(0, 0);
    volume.insert(volume.end(), FILE_DATA, FILE_DATA + size);

    std::filesystem::create_directories(dir);
    write_file_bytes(dir / "data1.hdr", header);
    write_file_bytes(dir / "data1.cab", volume);
}

// The file listing line of the minimal set's one file, and the listing's labels.
const std::string LISTED_FILE = "02-01-2002 12:00          5 A___          5    0 readme.txt\n";
const std::string LIST_LABELS =
    "\nDate       Time   OrigSize  Attr  CompSize   Ind FileName\n"
    "========== ===== ========== ==== ========== ==== =================\n"
    "                 ----------      ---------- -------------------\n"
    "                          5               5    1 file(s) total\n";

struct Case {
    const char* name;
    std::vector<std::string> words;
    std::string out;
    std::string err;
    int exit_code;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

void expect_run(const Case& c, const std::filesystem::path& dir) {
    ToolResult result = run_tool(c.words, dir);
    EXPECT_EQ(result.out, c.out) << c.name;
    EXPECT_EQ(result.err, c.err) << c.name;
    EXPECT_EQ(result.exit_code, c.exit_code) << c.name;
}

// ---------------------------------------------------------------------------------------
// Malformed command lines: nothing is opened, so no set is needed.

class MalformedCommandLine : public ::testing::TestWithParam<Case> {};

TEST_P(MalformedCommandLine, PrintsItsMessageAndExits) {
    TempDir dir;
    expect_run(GetParam(), dir.path());
}

const std::string UNKNOWN_OPTION = "\nUnknown option specified\n";
const std::string NO_CAB = "\nNo cab file specified\n";
const std::string UNKNOWN_COMMAND = "Unknown command specified\n";

INSTANTIATE_TEST_SUITE_P(
    Usage, MalformedCommandLine,
    ::testing::Values(
        Case{"no_words", {}, USAGE, BANNER, 100},
        Case{"only_the_command", {"l"}, USAGE, BANNER, 100},
        // With one word the options are never read: -o does not silence anything.
        Case{"one_option_word", {"-o"}, USAGE, BANNER, 100},
        Case{"unknown_option", {"l", "-q", "data1.hdr"}, USAGE, BANNER + UNKNOWN_OPTION, 100},
        Case{"unknown_option_after_o",
             {"l", "-o", "-q", "data1.hdr"},
             "",
             VERSION_LINES + UNKNOWN_OPTION,
             100},
        // The first bad option ends the parse: a later -o is never applied.
        Case{"unknown_option_before_o",
             {"l", "-q", "-o", "data1.hdr"},
             USAGE,
             BANNER + UNKNOWN_OPTION,
             100},
        Case{"lone_dash", {"l", "-", "data1.hdr"}, USAGE, BANNER + UNKNOWN_OPTION, 100},
        Case{"no_cab_file", {"l", "-v"}, USAGE, BANNER + NO_CAB, 100},
        Case{"no_cab_file_with_o", {"x", "-r", "-O"}, "", VERSION_LINES + NO_CAB, 100},
        Case{"unknown_command", {"q", "missing.hdr"}, USAGE, BANNER + UNKNOWN_COMMAND, 100},
        Case{"unknown_command_with_o",
             {"quit", "-o", "missing.hdr", "a", "b"},
             "",
             VERSION_LINES + UNKNOWN_COMMAND,
             100},
        // The command is checked only after the options.
        Case{"unknown_command_and_option",
             {"q", "-q", "missing.hdr"},
             USAGE,
             BANNER + UNKNOWN_OPTION,
             100}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UsageLine, NamesTheProgramAfterItsLastSeparator) {
    TempDir dir;
    std::filesystem::create_directories(dir / "bin");
    const std::filesystem::path link = dir / "bin" / "odd\\tool";
    std::filesystem::create_symlink(IS6CAB_BINARY, link);
    ToolResult result = run_program(link.string(), {"l"}, dir.path());
    EXPECT_EQ(result.out, usage("tool"));
    EXPECT_EQ(result.err, BANNER);
    EXPECT_EQ(result.exit_code, 100);
}

TEST(Banner, HasTheTitleThenTwoVersionAndCreditsLines) {
    ASSERT_EQ(std::count(BANNER.begin(), BANNER.end(), '\n'), 3);
    EXPECT_EQ(VERSION_LINES.rfind("Version 0.2", 0), 0u);
    EXPECT_NE(TITLE.find("InstallShield 6"), std::string::npos);
}

// ---------------------------------------------------------------------------------------
// Opening the header: the path is formed from the cabinet path, printed in native form.

TEST(MissingHeader, IsReportedWithTheNativePathAttempted) {
    TempDir dir;
    const std::string not_open = "\nCould not open " + native_path("sub/missing1.hdr") + "\n";
    for (const Case& c : {
             Case{"list", {"l", "sub/missing.hdr"}, "", BANNER + not_open, 2},
             Case{"list_o", {"l", "-o", "sub/missing7.cab"}, "", VERSION_LINES + not_open, 2},
             Case{"backslashes", {"t", "sub\\missing.hdr"}, "", BANNER + not_open, 2},
             // -g and 3 given apart: the option has an empty value and 3 is the cab path.
             Case{"g_apart", {"l", "-g", "3"}, "", BANNER + "\nCould not open 1.hdr\n", 2},
             // A word after the cabinet path is an operand, even one that looks like an option.
             Case{"dash_operand", {"e", "sub/missing.hdr", "-q", "-z"}, "", BANNER + not_open, 2},
         })
        expect_run(c, dir.path());
}

// ---------------------------------------------------------------------------------------
// Commands on a real set.

class OnMinimalSet : public ::testing::Test {
  protected:
    void SetUp() override { write_minimal_set(dir_.path()); }
    TempDir dir_;
};

TEST_F(OnMinimalSet, CommandWordsAreReadByTheirFirstLetterInAnyCase) {
    for (const char* word : {"l", "L", "list", "Lxyz"})
        expect_run({word, {word, "-o", "data1.hdr"}, LISTED_FILE, VERSION_LINES, 0}, dir_.path());
}

TEST_F(OnMinimalSet, FullListingKeepsItsLabelsWithoutO) {
    expect_run({"labels", {"l", "data1.hdr"}, LISTED_FILE, BANNER + LIST_LABELS, 0}, dir_.path());
}

TEST_F(OnMinimalSet, OptionsTakeTheirSecondLetterInAnyCase) {
    // -verbose is -v, -Output is -o; a later -g replaces an earlier one.
    expect_run({"long_words",
                {"l", "-verbose", "-Output", "-D", "-R", "data1.hdr", "readme.*"},
                LISTED_FILE,
                VERSION_LINES,
                0},
               dir_.path());
    expect_run({"later_g_wins",
                {"l", "-o", "-gNone", "-g", "data1.hdr"},
                "",
                VERSION_LINES + "Invalid FileGroup specified\n",
                22},
               dir_.path());
}

TEST_F(OnMinimalSet, DashWordAfterTheCabPathIsAnOperand) {
    // A selection word that begins with '-' without a digit names file index 0; as an
    // option -q would be unknown, and -o would silence the labels.
    expect_run({"dash_q", {"l", "-o", "data1.hdr", "-q"}, LISTED_FILE, VERSION_LINES, 0},
               dir_.path());
    expect_run({"dash_o", {"l", "data1.hdr", "-o", "-v"}, LISTED_FILE, BANNER + LIST_LABELS, 0},
               dir_.path());
}

TEST_F(OnMinimalSet, EveryGroupFormIsResolvedAgainstTheSet) {
    // The set has no file groups: every -g value, index or name, is invalid, and the
    // report comes after the set was opened (the banner precedes it).
    const std::string invalid = "Invalid FileGroup specified\n";
    for (const char* option : {"-g", "-g0", "-g12", "-g+2", "-g-1", "-g2x", "-gProgram", "-G 7"})
        for (const char* command : {"l", "g", "e", "x", "r", "d", "z", "a"})
            expect_run({option, {command, option, "data1.hdr", "*"}, "", BANNER + invalid, 22},
                       dir_.path());
}

TEST_F(OnMinimalSet, ComponentsSetupTypesAndSingleVolumeDoNotResolveTheGroup) {
    // Under -o the empty component and setup type listings print nothing at all.
    for (const char* command : {"c", "t"})
        expect_run({command, {command, "-o", "-gNoSuchGroup", "data1.hdr"}, "", VERSION_LINES, 0},
                   dir_.path());
    // The set has no volume 2: opening it is the first thing s does.
    expect_run({"s",
                {"s", "-o", "-g99", "data1.hdr"},
                "",
                VERSION_LINES + "\nCould not open data2.cab\n",
                2},
               dir_.path());
}

TEST_F(OnMinimalSet, MissingOperandsAreReportedAfterOpeningAndResolving) {
    const std::string d_missing = "'d': Not enough parameters\n";
    const std::string a_missing = "'a': Not enough parameters\n";
    for (const Case& c : {
             Case{"d", {"d", "data1.hdr"}, "", BANNER + d_missing, 24},
             Case{"z_has_d_prefix", {"z", "-o", "data1.hdr"}, "", VERSION_LINES + d_missing, 24},
             Case{"a_none", {"a", "data1.hdr"}, "", BANNER + a_missing, 24},
             Case{"a_three",
                  {"a", "-o", "data1.hdr", "in", "*.txt", "extra"},
                  "",
                  VERSION_LINES + a_missing,
                  24},
             Case{"a_four", {"a", "data1.hdr", "1", "2", "3", "4"}, "", BANNER + a_missing, 24},
             // The set is opened first: a missing header wins over the missing operand.
             Case{"d_no_set", {"d", "other.hdr"}, "", BANNER + "\nCould not open other1.hdr\n", 2},
             // The group is resolved first: an invalid group wins as well.
             Case{"z_bad_group",
                  {"z", "-g1", "data1.hdr"},
                  "",
                  BANNER + "Invalid FileGroup specified\n",
                  22},
             Case{"a_bad_group",
                  {"a", "-gX", "data1.hdr"},
                  "",
                  BANNER + "Invalid FileGroup specified\n",
                  22},
         })
        expect_run(c, dir_.path());
}

TEST_F(OnMinimalSet, AddNeedsAFileGroup) {
    write_file_bytes(dir_ / "readme.txt", {});
    expect_run({"a",
                {"add", "-o", "data1.hdr", "readme.txt"},
                "",
                VERSION_LINES + "'a': Must specify File Group to add to with -g OR use -f\n",
                25},
               dir_.path());
}

TEST(GroupOption, AWholeNumberIsAnIndexAndAnythingElseAName) {
    TempDir dir;
    SetSpec set;
    set.files = {text_file("a.txt", "a", Storage::plain), text_file("b.txt", "bb", Storage::plain),
                 text_file("c.txt", "ccc", Storage::plain)};
    // Sorted by first file: position 0 is "Program", 1 is "2x", 2 is "12".
    set.groups = {{.name = "12", .first_file = 2, .last_file = 2},
                  {.name = "Program", .first_file = 0, .last_file = 0},
                  {.name = "2x", .first_file = 1, .last_file = 1}};
    write_set(set, dir.path());
    const std::string a = "02-01-2002 12:00          1 A___          1    0 a.txt\n";
    const std::string b = "02-01-2002 12:00          2 A___          2    1 b.txt\n";
    const std::string c = "02-01-2002 12:00          3 A___          3    2 c.txt\n";
    const std::string invalid = VERSION_LINES + "Invalid FileGroup specified\n";
    for (const Case& k : {
             Case{"none", {"l", "-o", "data1.hdr"}, a + b + c, VERSION_LINES, 0},
             Case{"empty_is_index_0", {"l", "-o", "-g", "data1.hdr"}, a, VERSION_LINES, 0},
             Case{"signed_index", {"l", "-o", "-g+2", "data1.hdr"}, c, VERSION_LINES, 0},
             Case{"blank_then_index", {"l", "-o", "-g 1", "data1.hdr"}, b, VERSION_LINES, 0},
             Case{"name", {"l", "-o", "-g2x", "data1.hdr"}, b, VERSION_LINES, 0},
             Case{"name_of_words", {"l", "-o", "-gProgram", "data1.hdr"}, a, VERSION_LINES, 0},
             // "12" is a number, so it is the index 12, never the group named "12".
             Case{"number_never_a_name", {"l", "-o", "-g12", "data1.hdr"}, "", invalid, 22},
             Case{"negative_index", {"l", "-o", "-g-1", "data1.hdr"}, "", invalid, 22},
             Case{"trailing_blank_is_a_name", {"l", "-o", "-g1 ", "data1.hdr"}, "", invalid, 22},
             Case{"later_g_replaces", {"l", "-o", "-g2x", "-g2", "data1.hdr"}, c, VERSION_LINES, 0},
         })
        expect_run(k, dir.path());
}

// ---------------------------------------------------------------------------------------
// The header redirect of words 5 and 6.

TEST(HeaderRedirect, OpensWordSixForWordFiveFollowedByTheFixedName) {
    TempDir dir;
    write_minimal_set(dir / "real");
    // Word 5 "*" makes the name "*QUELB\data1.hdr", the header path of the cab path given.
    // The l command ignores its second operand and the words after it.
    for (const Case& c : {
             Case{"redirected",
                  {"l", "-o", "*QUELB/data1.hdr", "readme.txt", "*", "real/data1.hdr"},
                  LISTED_FILE,
                  VERSION_LINES,
                  0},
             Case{"backslash_target",
                  {"l", "-o", "*QUELB\\data1.cab", "readme.txt", "*", "real\\data1.hdr", "more"},
                  LISTED_FILE,
                  VERSION_LINES,
                  0},
             // With two options before the cab path, words 5 and 6 are also operands 1
             // and 2: the mask "*" selects the file, and the redirect still happens.
             Case{"words_are_also_operands",
                  {"l", "-o", "-v", "*QUELB/data1.hdr", "*", "real/data1.hdr"},
                  LISTED_FILE,
                  VERSION_LINES,
                  0},
             // Only word 5: nothing is redirected.
             Case{"only_word_five",
                  {"l", "-o", "*QUELB/data1.hdr", "readme.txt", "*"},
                  "",
                  VERSION_LINES + "\nCould not open " + native_path("*QUELB/data1.hdr") + "\n",
                  2},
             // A header path that is not the redirect name is opened as it is.
             Case{"other_header",
                  {"l", "-o", "QUELB/data1.hdr", "readme.txt", "*", "real/data1.hdr"},
                  "",
                  VERSION_LINES + "\nCould not open " + native_path("QUELB/data1.hdr") + "\n",
                  2},
             // The redirect target is opened as given, and reported when missing.
             Case{"missing_target",
                  {"l", "-o", "*QUELB/data1.hdr", "readme.txt", "*", "real/none.hdr"},
                  "",
                  VERSION_LINES + "\nCould not open " + native_path("real/none.hdr") + "\n",
                  2},
         })
        expect_run(c, dir.path());
}

}  // namespace
}  // namespace is6cab::testing
