// The file group (g), component (c) and setup type (t) listings (Parts 3.2 to 3.4):
// standard output and standard error exactly, with and without -o and -v.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "builder/cab_builder.hpp"
#include "cabset/catalogue_support.hpp"
#include "support/run_tool.hpp"
#include "support/temp_dir.hpp"

namespace is6cab {
namespace {

using testing::BANNER;
using testing::BANNER_O;
using testing::ComponentSpec;
using testing::GroupSpec;
using testing::run_tool;
using testing::SetSpec;
using testing::TempDir;
using testing::text_file;
using testing::ToolResult;
using testing::write_set;

// Expected on standard error once a run, straight after the banner, with or without -v and even
// when the set has no groups. With -o it is gone.
const std::string LEGEND =
    "\nFF - Index of the first file in the group (0-based)\n"
    "LF - Index of the last file in the group\n\n";
// Column headings for the numbers that -v adds. They go to standard error once for each group
// listed, and unlike the legend and the labels they stay when -o is given.
const std::string COLUMNS =
    "                     OrigSize   CompSize   FF   LF  Ind\n"
    "                    ========== ========== ==== ==== ===\n";

// Builds the row of numbers that -v prints on standard output for one group. The parameters are
// signed 32-bit, so a caller passes the value as the listing shows it, already wrapped. The widths
// are minimums: a longer number such as -2147483648 in the FF column pushes the rest of the row to
// the right.
std::string columns_line(std::int32_t orig, std::int32_t comp, std::int32_t ff, std::int32_t lf,
                         std::int32_t ind) {
    // Room for the longest row: 20 spaces, five numbers of up to 11 characters, four separators
    // and the line end come to 80.
    char line[128];
    std::snprintf(line, sizeof line, "                    %10d %10d %4d %4d %3d\n", orig, comp, ff,
                  lf, ind);
    return line;
}

// Takes the words by value, so adding the header's name leaves the caller's list as it was. The
// name goes last, which means the command and its options always stand before it.
ToolResult run_in(const TempDir& dir, std::vector<std::string> words) {
    words.push_back("data1.hdr");
    return run_tool(words, dir.path());
}

// ---------------------------------------------------------------------------------------
// File groups

TEST(FileGroupListing, OneGroupExactlyInEveryMode) {
    TempDir dir;
    SetSpec desc;
    desc.files = {text_file("a", "12345"), text_file("b", "1234567", testing::Storage::plain)};
    // Attributes 0x15 are the bits 0x01, 0x04 and 0x10, which read as Shared, Compressed and
    // Self-Registering. UnInstall is Yes because 0x40 is clear, and Potentially Locked is No
    // because 0x20 is clear.
    desc.groups = {{.name = "Program Files",
                    .first_file = 0,
                    .last_file = 1,
                    .expanded_total = 12,
                    .compressed_total = 20,
                    .attributes = 0x15,
                    .http_location = "http://example.org/",
                    .ftp_location = "ftp://example.org/",
                    .misc = "misc text",
                    .destination = "<TARGETDIR>\\bin",
                    .overwrite_flags = 0x221}};
    write_set(desc, dir.path());

    const std::string values = "Program Files\n<TARGETDIR>\\bin\nALWAYS_OVERWITE / NEWER_DATE\n";
    // The listing has its own order: the FTP location comes before the HTTP one, then the
    // miscellaneous text, then the five yes/no values in the order of the verbose labels below.
    const std::string verbose_values =
        "ftp://example.org/\nhttp://example.org/\nmisc text\nYes\nYes\nYes\nNo\nYes\n";
    // Labels go to standard error and values to standard output. The line ends travel with the
    // values, so the labels captured here run together on one line.
    const std::string labels = "Name               : Destination        : Overwite           : ";
    const std::string verbose_labels =
        "FTP Location       : HTTP Location      : Miscellaneous      : Shared             : "
        "UnInstall          : Self-Registering   : Potentially Locked : Compressed         : ";
    // The totals are those given in the group's description, followed by its first file 0, last
    // file 1 and its position 0 among the sorted groups.
    const std::string numbers = "                            12         20    0    1   0\n";

    auto plain = run_in(dir, {"g"});
    EXPECT_EQ(plain.exit_code, 0);
    // The extra line end is the empty line that closes each group; it belongs to standard output,
    // so -o does not remove it.
    EXPECT_EQ(plain.out, values + "\n");
    EXPECT_EQ(plain.err, BANNER + LEGEND + labels);

    auto quiet = run_in(dir, {"g", "-o"});
    EXPECT_EQ(quiet.exit_code, 0);
    EXPECT_EQ(quiet.out, values + "\n");
    EXPECT_EQ(quiet.err, BANNER_O);

    auto verbose = run_in(dir, {"g", "-v"});
    EXPECT_EQ(verbose.exit_code, 0);
    EXPECT_EQ(verbose.out, values + verbose_values + numbers + "\n");
    EXPECT_EQ(verbose.err, BANNER + LEGEND + labels + verbose_labels + COLUMNS);

    auto both = run_in(dir, {"g", "-o", "-v"});
    EXPECT_EQ(both.exit_code, 0);
    EXPECT_EQ(both.out, values + verbose_values + numbers + "\n");
    EXPECT_EQ(both.err, BANNER_O + COLUMNS);
}

// One group for the builder together with the text its listing must show. The overwrite text has
// no line end, as the test adds it, while the yes/no text carries its own five.
struct GroupCase {
    GroupSpec desc;
    std::string overwrite;  // the value line
    std::string yes_no;     // Shared, UnInstall, Self-Registering, Potentially Locked, Compressed
};

// The attributes are mostly tried one bit at a time: 0x01 Shared, 0x04 Compressed, 0x10
// Self-Registering, 0x20 Potentially Locked, and 0x40 turns UnInstall to No. In the overwrite
// flags 0x001 wins over 0x002 and 0x200, and 0x002 wins over 0x200; 0x020 adds the date part by
// itself. So 0x202 gives only the "never" text, and 0x020 alone gives a line that starts with the
// slash. The first files must stay 0 to 6, each used once, because the sorted test uses them as
// indices.
std::vector<GroupCase> group_cases() {
    // Listed in bucket order; sorted they come by first_file: 0 1 2 3 4 5 6.
    return {
        {{.name = "Newer",
          .first_file = 3,
          .last_file = 3,
          .attributes = 0x00,
          .destination = "d3",
          .overwrite_flags = 0x220},
         "NEWER_VERSION / NEWER_DATE",
         "No\nYes\nNo\nNo\nNo\n"},
        {{.name = "Always",
          .first_file = 0,
          .last_file = 2,
          .attributes = 0x7F,
          .destination = "d0",
          .overwrite_flags = 0x221},
         "ALWAYS_OVERWITE / NEWER_DATE",
         "Yes\nNo\nYes\nYes\nYes\n"},
        {{.name = "AlwaysAlone",
          .first_file = 1,
          .last_file = 1,
          .attributes = 0x40,
          .overwrite_flags = 0x003},
         "ALWAYS_OVERWITE ",
         "No\nNo\nNo\nNo\nNo\n"},
        {{.name = "None",
          .first_file = 2,
          .last_file = 1,
          .attributes = 0x01,
          .overwrite_flags = 0},
         "",
         "Yes\nYes\nNo\nNo\nNo\n"},
        {{.name = "Never",
          .first_file = 4,
          .last_file = 4,
          .attributes = 0x10,
          .overwrite_flags = 0x202},
         "NEVER_OVERWITE ",
         "No\nYes\nYes\nNo\nNo\n"},
        {{.name = "DateOnly",
          .first_file = 5,
          .last_file = 5,
          .attributes = 0x20,
          .overwrite_flags = 0x020},
         "/ NEWER_DATE",
         "No\nYes\nNo\nYes\nNo\n"},
        {{.name = "VersionOnly",
          .first_file = 6,
          .last_file = 6,
          .attributes = 0x04,
          .overwrite_flags = 0x200},
         "NEWER_VERSION ",
         "No\nYes\nNo\nNo\nYes\n"},
    };
}

TEST(FileGroupListing, OverwriteTextsYesNoValuesAndSortedIndices) {
    TempDir dir;
    SetSpec desc;
    for (int i = 0; i < 7; ++i) desc.files.push_back(text_file("f" + std::to_string(i), "x"));
    std::vector<GroupCase> cases = group_cases();
    // The loop changes the cases themselves before copying them into the set. Totals derived from
    // the first file make each row recognisable: the group that starts at file 3 must show 103 and
    // 53.
    for (auto& c : cases) {
        c.desc.expanded_total = 100 + c.desc.first_file;
        c.desc.compressed_total = 50 + c.desc.first_file;
        desc.groups.push_back(c.desc);
    }
    write_set(desc, dir.path());

    // Slots are filled by first file, which gives the expected sorted order without sorting. Each
    // of the seven must be filled, since the loop below dereferences them all, and the cases must
    // not be resized while these pointers are in use.
    std::vector<const GroupCase*> sorted(7);
    for (const auto& c : cases) sorted[c.desc.first_file] = &c;
    std::string out_plain, out_verbose;
    for (std::int32_t i = 0; i < 7; ++i) {
        const GroupCase& c = *sorted[i];
        const std::string head =
            c.desc.name + "\n" + c.desc.destination + "\n" + c.overwrite + "\n";
        out_plain += head + "\n";
        // The three empty lines are the FTP location, HTTP location and miscellaneous text, which
        // no case sets. The row ends with the sorted position, here equal to the first file.
        out_verbose +=
            head + "\n\n\n" + c.yes_no +
            columns_line(100 + i, 50 + i, i, static_cast<std::int32_t>(c.desc.last_file), i) + "\n";
    }
    auto plain = run_in(dir, {"g", "-o"});
    EXPECT_EQ(plain.exit_code, 0);
    EXPECT_EQ(plain.out, out_plain);
    auto verbose = run_in(dir, {"g", "-o", "-v"});
    EXPECT_EQ(verbose.exit_code, 0);
    EXPECT_EQ(verbose.out, out_verbose);
    // Seven groups give seven sets of headings, although -o has removed the legend and the labels.
    std::string columns;
    for (int i = 0; i < 7; ++i) columns += COLUMNS;
    EXPECT_EQ(verbose.err, BANNER_O + columns);
}

TEST(FileGroupListing, OneChosenGroupShowsItsSortedPosition) {
    TempDir dir;
    SetSpec desc;
    for (int i = 0; i < 7; ++i) desc.files.push_back(text_file("f" + std::to_string(i), "x"));
    for (auto& c : group_cases()) desc.groups.push_back(c.desc);
    write_set(desc, dir.path());
    // "Never" is the fifth group of the buckets and the fifth sorted (first_file 4).
    // "Newer" is the first of the buckets and the fourth sorted (position 3).
    for (const auto& [option, name, position, last] :
         {std::tuple{"-gnewer", "Newer", 3, 3}, std::tuple{"-g3", "Newer", 3, 3},
          std::tuple{"-gALWAYS", "Always", 0, 2}, std::tuple{"-g6", "VersionOnly", 6, 6}}) {
        // The option takes a name in any letter case or a number, and the number is a sorted
        // position: -g3 must give "Newer", while the group at index 3 of the buckets is "None".
        auto r = run_in(dir, {"g", "-v", option});
        EXPECT_EQ(r.exit_code, 0) << option;
        EXPECT_EQ(r.out.rfind(std::string(name) + "\n", 0), 0u) << r.out;
        // Looks for the end of the number row: the last file, the separating space, then the
        // position padded to three characters, as in "3   3". The two fixed padding spaces hold
        // only for positions of one digit.
        EXPECT_NE(r.out.find(std::to_string(last) + " " + std::string(2, ' ') +
                             std::to_string(position) + "\n"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(r.err.substr(0, BANNER.size() + LEGEND.size()), BANNER + LEGEND);
        // One group: one set of column headings.
        EXPECT_EQ(r.err.find(COLUMNS), r.err.rfind(COLUMNS));
    }
}

TEST(FileGroupListing, OneChosenGroupExactly) {
    TempDir dir;
    SetSpec desc;
    desc.files = {text_file("a", "x"), text_file("b", "y"), text_file("c", "z")};
    // "Late" is described first but starts at file 2, so sorting puts it second. Its row must
    // therefore end in position 1 even though it is the only group printed.
    desc.groups = {{.name = "Late",
                    .first_file = 2,
                    .last_file = 2,
                    .expanded_total = 7,
                    .compressed_total = 9},
                   {.name = "Early", .first_file = 0, .last_file = 1}};
    write_set(desc, dir.path());
    auto r = run_in(dir, {"g", "-o", "-v", "-glate"});
    EXPECT_EQ(r.exit_code, 0);
    // The five empty lines after the name are the destination, overwrite text, FTP location, HTTP
    // location and miscellaneous text. The yes/no values are those of a group whose attributes are
    // left at the builder's default.
    EXPECT_EQ(r.out, "Late\n\n\n\n\n\nNo\nYes\nNo\nNo\nYes\n" + columns_line(7, 9, 2, 2, 1) + "\n");
    EXPECT_EQ(r.err, BANNER_O + COLUMNS);
}

TEST(FileGroupListing, TotalsAbove2GiBPrintAsSignedLow32Bits) {
    TempDir dir;
    SetSpec desc;
    desc.files = {text_file("a", "x")};
    // Each value is chosen for its low 32 bits: 0x180000005 keeps 0x80000005, which is -2147483643
    // when signed; 0xFFFFFFFF becomes -1, and 0x100000000 becomes 0. The file indices wrap the
    // same way, 0x80000000 to the smallest 32-bit value and 0xFFFFFFFE to -2.
    desc.groups = {{.name = "Big",
                    .first_file = 0,
                    .last_file = 0,
                    .expanded_total = 0x180000005ull,
                    .compressed_total = 0xFFFFFFFFull},
                   {.name = "Huge",
                    .first_file = 0x80000000u,
                    .last_file = 0xFFFFFFFEu,
                    .expanded_total = 0x7FFFFFFFull,
                    .compressed_total = 0x100000000ull}};
    write_set(desc, dir.path());
    auto r = run_in(dir, {"g", "-o", "-v"});
    EXPECT_EQ(r.exit_code, 0);
    // "Huge" is expected at position 0, before "Big": the sort compares first files as signed
    // numbers, so 0x80000000 comes before 0.
    const std::string huge = columns_line(2147483647, 0, INT32_MIN, -2, 0);
    const std::string big = columns_line(-2147483643, -1, 0, 0, 1);
    // Written out in full so that the row helper is itself checked, including how numbers wider
    // than their column shift the rest.
    EXPECT_EQ(huge, "                    2147483647          0 -2147483648   -2   0\n");
    EXPECT_EQ(big, "                    -2147483643         -1    0    0   1\n");
    EXPECT_EQ(r.out, "Huge\n\n\n\n\n\nNo\nYes\nNo\nNo\nYes\n" + huge + "\n" +
                         "Big\n\n\n\n\n\nNo\nYes\nNo\nNo\nYes\n" + big + "\n");
}

TEST(FileGroupListing, ASetWithoutGroupsPrintsOnlyTheLegend) {
    TempDir dir;
    SetSpec desc;
    desc.files = {text_file("a", "x")};
    write_set(desc, dir.path());
    // Labels and column headings are printed along with a group, so without groups -v adds
    // nothing.
    for (const auto& words : {std::vector<std::string>{"g"}, std::vector<std::string>{"g", "-v"}}) {
        auto r = run_in(dir, words);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, BANNER + LEGEND);
    }
    auto quiet = run_in(dir, {"g", "-o", "-v"});
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, BANNER_O);
}

// ---------------------------------------------------------------------------------------
// Components

const std::string COMPONENT_LABELS =
    "Name          : Description   : Status Text   : Display Name  : File Need     : "
    "Password      : ";
// Follows the shorter labels under -v, one label for each of the 17 further values. With -o both
// sets of labels vanish, and as components have no column headings only the banner is left on
// standard error.
const std::string COMPONENT_VERBOSE_LABELS =
    "Visible       : Data as Files : Encryption    : CD-ROM Folder : FTP Location  : "
    "HTTP Location : Miscellaneous : Depends on    : File Groups   : Sub Comp      : "
    "GUID          : OnInstalling  : OnInstalled   : OnUnInstalling: OnUnInstalled : "
    "Volatile      : Locked        : ";
const std::string COMPONENTS_HEADING = "\nComponents\n===============\n";

// The texts all differ, so two values swapped in the listing would show. Dependencies are left
// empty to get an empty value line, and the three file groups test the joining with commas.
ComponentSpec full_component() {
    return {.name = "Core",
            .description = "The core files",
            .status_text = "Installing core",
            .file_need = 0x3,
            .password = "secret",
            .misc = "misc",
            .display_name = "Core Files",
            .cdrom_folder = "cd\\core",
            .http_location = "http://h/",
            .ftp_location = "ftp://f/",
            .guid = {0x33221100, 0x5544, 0x7766, {0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}},
            .attributes = 0x10 | 0x20 | 0x01,
            .file_groups = {"Program", "Help", "Samples"},
            .depends_on = {},
            .subcomponents = {"Sub"},
            .on_installing = "OnA",
            .on_installed = "OnB",
            .on_uninstalling = "OnC",
            .on_uninstalled = "OnD"};
}

TEST(ComponentListing, OneComponentExactlyInEveryMode) {
    TempDir dir;
    SetSpec desc;
    desc.components = {full_component()};
    write_set(desc, dir.path());
    // The display name comes after the status text, and the file need 0x3 is shown by the text of
    // its lowest bit.
    const std::string values =
        "Core\nThe core files\nInstalling core\nCore Files\nCitical\nsecret\n";
    // Attributes 0x31 give Yes for Visible, Encryption and Locked, and No for Data as Files and
    // Volatile. The empty line is the dependency list. In the GUID the first three parts print as
    // numbers and the eight bytes follow in order, split two and six.
    const std::string verbose_values =
        "Yes\nNo\nYes\ncd\\core\nftp://f/\nhttp://h/\nmisc\n"
        "\n"
        "Program, Help, Samples\n"
        "Sub\n"
        "{33221100-5544-7766-8899-AABBCCDDEEFF}\n"
        "OnA\nOnB\nOnC\nOnD\nNo\nYes\n";

    auto plain = run_in(dir, {"c"});
    EXPECT_EQ(plain.exit_code, 0);
    EXPECT_EQ(plain.out, values + "\n");
    EXPECT_EQ(plain.err, BANNER + COMPONENTS_HEADING + COMPONENT_LABELS);

    auto quiet = run_in(dir, {"c", "-o"});
    EXPECT_EQ(quiet.out, values + "\n");
    EXPECT_EQ(quiet.err, BANNER_O);

    auto verbose = run_in(dir, {"c", "-v"});
    EXPECT_EQ(verbose.out, values + verbose_values + "\n");
    EXPECT_EQ(verbose.err,
              BANNER + COMPONENTS_HEADING + COMPONENT_LABELS + COMPONENT_VERBOSE_LABELS);

    auto both = run_in(dir, {"c", "-o", "-v"});
    EXPECT_EQ(both.out, values + verbose_values + "\n");
    EXPECT_EQ(both.err, BANNER_O);
}

TEST(ComponentListing, FileNeedTextsBucketOrderAndAttributes) {
    TempDir dir;
    SetSpec desc;
    // Only the low three bits count, and the lowest one set decides: 0x6 has bits 2 and 4 and
    // reads as bit 2, 0xC reads as bit 4, and 0xFFF8 has none of the three, so it reads like 0.
    const std::pair<std::uint16_t, const char*> needs[] = {
        {0x3, "Citical"},     {0x6, "Recommended"}, {0x0, "UNKOWN"},    {0x4, "Standard"},
        {0x2, "Recommended"}, {0x1, "Citical"},     {0xFFF8, "UNKOWN"}, {0xC, "Standard"}};
    std::string expected;
    // Buckets in reverse of the SetSpec order: the listing runs from the last one back.
    std::vector<std::string> per_component;
    for (std::size_t i = 0; i < std::size(needs); ++i) {
        // C0 goes into bucket 70 and C7 into bucket 63, and the listing goes up through the
        // buckets, so C7 is printed first. C0 alone gets attributes, for the verbose check at the
        // end.
        desc.components.push_back({.name = "C" + std::to_string(i),
                                   .file_need = needs[i].first,
                                   .attributes = static_cast<std::uint8_t>(i == 0 ? 0x48 : 0),
                                   .bucket = static_cast<std::uint8_t>(70 - i)});
        // After the name come empty description, status text and display name, then the file need,
        // an empty password and the closing empty line: seven line ends in all.
        per_component.push_back("C" + std::to_string(i) + "\n\n\n\n" + needs[i].second + "\n\n\n");
    }
    // The index is unsigned, so it is tested before it is lowered; the body runs from 7 down to 0.
    for (std::size_t i = std::size(needs); i-- > 0;) expected += per_component[i];
    write_set(desc, dir.path());
    auto r = run_in(dir, {"c", "-o"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, BANNER_O);

    // Six lines and an empty one per component.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 7 * 8);

    auto v = run_in(dir, {"c", "-o", "-v"});
    // C0 comes last: Visible No, Data as Files Yes, Encryption No, ..., Volatile Yes, Locked No.
    const std::string c0 =
        "C0\n\n\n\nCitical\n\nNo\nYes\nNo\n\n\n\n\n\n\n\n{00000000-0000-0000-0000-000000000000}\n"
        "\n\n\n\nYes\nNo\n\n";
    // Must stop the test when the output is too short, or the subtraction below would wrap and
    // substr would throw.
    ASSERT_GE(v.out.size(), c0.size());
    EXPECT_EQ(v.out.substr(v.out.size() - c0.size()), c0);
}

TEST(ComponentListing, GuidDigitsAreUpperCaseAndZeroPadded) {
    TempDir dir;
    SetSpec desc;
    // Each part has leading zeros to keep, and the last byte is written in lower case here to show
    // that the digits come from the value: the bytes 2, 0x0D, 0xE0, 0xF, 0x10, 0xab must read
    // 020DE00F10AB.
    ComponentSpec c{.name = "G",
                    .guid = {0x0000000A, 0x00B0, 0x0C00, {0, 1, 2, 0x0D, 0xE0, 0xF, 0x10, 0xab}}};
    desc.components = {c};
    write_set(desc, dir.path());
    auto r = run_in(dir, {"c", "-o", "-v"});
    EXPECT_NE(r.out.find("\n{0000000A-00B0-0C00-0001-020DE00F10AB}\n"), std::string::npos) << r.out;
}

TEST(ComponentListing, ASetWithoutComponentsPrintsOnlyTheHeading) {
    TempDir dir;
    write_set(SetSpec{}, dir.path());
    auto r = run_in(dir, {"c", "-v"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "");
    // No labels even with -v, because they are printed for each component and there is none.
    EXPECT_EQ(r.err, BANNER + COMPONENTS_HEADING);
    auto q = run_in(dir, {"c", "-o"});
    EXPECT_EQ(q.out, "");
    EXPECT_EQ(q.err, BANNER_O);
}

TEST(ComponentListing, GroupOptionHasNoEffect) {
    TempDir dir;
    SetSpec desc;
    desc.components = {{.name = "A"}, {.name = "B"}};
    write_set(desc, dir.path());
    // The option names no group, and the set has none; the component listing must still succeed
    // and show both components.
    auto r = run_in(dir, {"c", "-o", "-gnothing"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "A\n\n\n\nStandard\n\n\nB\n\n\n\nStandard\n\n\n");
}

// ---------------------------------------------------------------------------------------
// Setup types

const std::string SETUP_HEADING = "\nSetup Types\n===============\n";
// Has no line end of its own. The listing ends each setup type's labels with one on standard
// error, where groups and components put their closing empty line on standard output.
const std::string SETUP_LABELS = "Name            : Display Name    : Description     : ";
// Ends its own line, so under -v a type's text on standard error closes with two line ends.
const std::string SETUP_VERBOSE_LABELS = "# of Components : Components      :\n";

// One type with components and one without. The set describes no components at all, so the names
// listed come from the setup type alone.
SetSpec setup_set() {
    SetSpec desc;
    desc.setup_types = {{.name = "Typical",
                         .description = "Most users",
                         .display_name = "Typical Install",
                         .components = {"Core", "Help", "Samples"}},
                        {.name = "Minimal", .description = "Small", .display_name = "Min"}};
    return desc;
}

TEST(SetupTypeListing, ExactlyInEveryMode) {
    TempDir dir;
    write_set(setup_set(), dir.path());
    // The display name is printed before the description, the reverse of their order in the
    // specification above.
    const std::string typical = "Typical\nTypical Install\nMost users\n";
    const std::string minimal = "Minimal\nMin\nSmall\n";
    // The count comes first, then one indented line for each component; a type without components
    // prints the count 0 and nothing after it.
    const std::string typical_v =
        "3\n                  Core\n                  Help\n                  Samples\n";
    const std::string minimal_v = "0\n";

    auto plain = run_in(dir, {"t"});
    EXPECT_EQ(plain.exit_code, 0);
    // Nothing separates the two types on standard output, as the line end between them goes to
    // standard error and disappears with -o.
    EXPECT_EQ(plain.out, typical + minimal);
    EXPECT_EQ(plain.err, BANNER + SETUP_HEADING + SETUP_LABELS + "\n" + SETUP_LABELS + "\n");

    auto quiet = run_in(dir, {"t", "-o"});
    EXPECT_EQ(quiet.out, typical + minimal);
    EXPECT_EQ(quiet.err, BANNER_O);

    auto verbose = run_in(dir, {"t", "-v"});
    EXPECT_EQ(verbose.out, typical + typical_v + minimal + minimal_v);
    EXPECT_EQ(verbose.err, BANNER + SETUP_HEADING + SETUP_LABELS + SETUP_VERBOSE_LABELS + "\n" +
                               SETUP_LABELS + SETUP_VERBOSE_LABELS + "\n");

    // -g7 is there to show that the group option changes nothing in this listing.
    auto both = run_in(dir, {"t", "-o", "-v", "-g7"});
    EXPECT_EQ(both.exit_code, 0);
    EXPECT_EQ(both.out, typical + typical_v + minimal + minimal_v);
    EXPECT_EQ(both.err, BANNER_O);
}

TEST(SetupTypeListing, NoSetupTypesPrintsOnlyTheHeading) {
    TempDir dir;
    write_set(SetSpec{}, dir.path());
    auto r = run_in(dir, {"t", "-v"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, BANNER + SETUP_HEADING);
}

}  // namespace
}  // namespace is6cab
