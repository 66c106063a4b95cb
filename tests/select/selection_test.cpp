// select_files over a real set: which entries a selection word picks, the disk path of
// each, and the ends of a run (invalid index, nothing matched).

#include "select/selection.hpp"

#include <gtest/gtest.h>

#include <utility>

#include "base/exit.hpp"
#include "builder/cab_builder.hpp"
#include "support/temp_dir.hpp"

namespace is6cab {
namespace {

using testing::FileSpec;
using testing::SetSpec;
using testing::TempDir;
using testing::text_file;

// The tests compare the whole of stderr with these texts, so the line breaks at both ends are part
// of what is expected.
const std::string NO_MATCH = "\nNo files matched the criteria, duh !\n";
const std::string INVALID_INDEX = "\nInvalid file index specified\n";
const std::string GROUP_WITH_INDEX =
    "WARNING: FileGroup specified when referencing file by index, option ignored\n";

// Group positions follow first_file: <TARGETDIR> is 0, Data is 1, Empty is 2.
constexpr std::int32_t TARGETDIR = 0;
constexpr std::int32_t DATA = 1;
// This group exists but its range holds no entry, which lets a valid group position still lead to
// an empty selection.
constexpr std::int32_t EMPTY = 2;

// The number is a position in the directories list of the set description, not a path. All entries
// share one content because selection depends on names, directories and groups only.
FileSpec in_directory(std::string name, std::uint16_t directory) {
    return text_file(std::move(name), "some text", testing::Storage::compressed, directory);
}

// 0-3 lie in <TARGETDIR>, 4-6 in Data, 7-8 in no group; Empty holds no file.
SetSpec selection_set() {
    SetSpec desc;
    // "Subway" starts with the same letters as "Sub", so a mask "Sub\\*" must stop at the
    // backslash to leave it out.
    desc.directories = {"", "bin", "Sub", "Sub\\Deep", "Subway"};
    // The two special entries differ in reach: one without data is skipped by masks but can be
    // named by index, while a vacant one can be picked in neither way. Both keep their place, so
    // later entries are not renumbered.
    FileSpec no_data = in_directory("empty.txt", 0);
    no_data.no_data = true;
    FileSpec vacant = in_directory("gone.txt", 0);
    vacant.vacant = true;
    // The order here fixes the indices the tables expect. The name a.dll occurs twice, at 1 in bin
    // and at 8 in no named directory, so one wildcard-free word can still pick two entries.
    desc.files = {
        in_directory("readme.txt", 0),
        in_directory("a.dll", 1),
        in_directory("b.DLL", 1),
        no_data,
        vacant,
        in_directory("one.txt", 2),
        in_directory("two.txt", 3),
        in_directory("three.txt", 4),
        in_directory("a.dll", 0),
    };
    // Ranges include both ends. The last group runs from 9 to 8, which is empty and starts past
    // the last entry, 8; its high start also puts it last in position order.
    desc.groups = {{.name = "<TARGETDIR>", .first_file = 0, .last_file = 3},
                   {.name = "Data", .first_file = 4, .last_file = 6},
                   {.name = "Empty", .first_file = 9, .last_file = 8}};
    return desc;
}

// Defaults stand for an option not given, so a case names only the ones it needs. The last field
// holds a group position, not a group name.
struct Flags {
    bool r = false, d = false, f = false;
    std::optional<std::int32_t> g{};
};

using Picked = std::vector<std::pair<std::uint32_t, std::string>>;

// The text and the code are kept apart because a run that only warns returns normally with text in
// err, while a run with no match ends with code 0. That is why -1, not 0, stands for a normal
// return.
struct Outcome {
    Picked picked;
    std::string err;
    int exit_code = -1;  // -1: the selection returned
};

class SelectFiles : public ::testing::Test {
  protected:
    // The set is written and opened anew before each test, since GoogleTest builds a fresh fixture
    // object for every one.
    void SetUp() override {
        testing::write_set(selection_set(), dir.path());
        set = open_cabinet_set((dir.path() / "data1.hdr").string(), OpenMode::read_only,
                               std::nullopt);
    }

    // Runs one selection and turns either ending into an Outcome. The options are built anew on
    // each call, so a group found in the word of one case cannot restrict the next.
    Outcome select(Flags flags, std::optional<std::string> word, std::optional<std::string> disk) {
        Options options;
        options.recurse = flags.r;
        options.include_dirs = flags.d;
        options.groups_as_dirs = flags.f;
        // The option stays unset when no group is given, which keeps "no group" distinct from
        // position 0, the <TARGETDIR> group.
        if (flags.g) options.file_group = FileGroupOption::position(*flags.g);
        Outcome outcome;
        ::testing::internal::CaptureStderr();
        try {
            const FileSelection chosen = select_files(options, set, word, disk);
            // Paths are asked of the selection that produced the entries, so it has to outlive
            // this loop. Entries are stored in the order they come, and the tables check that
            // order too.
            for (const SelectionEntry& entry : chosen)
                outcome.picked.emplace_back(entry.file_index, chosen.disk_path_of(entry));
        } catch (const ProgramExit& exit) {
            outcome.exit_code = exit.code;
        }
        // This stands after the catch so that it runs on both endings. GoogleTest allows one
        // stderr capture at a time, so leaving it open would break the next case.
        outcome.err = ::testing::internal::GetCapturedStderr();
        return outcome;
    }

    // Members are destroyed in reverse order, so the set goes before the directory that holds its
    // files.
    TempDir dir;
    CabinetSet set;
};

// Absent and empty differ: an absent word selects every entry with data, while an empty word is
// index 0.
const std::optional<std::string> none;

// One row serves mask mode and index mode alike; the word alone decides which of the two runs.
struct Case {
    const char* what;
    Flags flags;
    std::optional<std::string> word, disk;
    Picked picked;
};

TEST_F(SelectFiles, MaskModePathsAndRestrictions) {
    // A directory path is built as disk path, group with -f, stored directory with -r, then name:
    // "out" for entry 1 with both gives "out\\<TARGETDIR>\\bin\\a.dll". The disk path is a
    // directory if the word has a wildcard, is absent or is a lone group name, or if the path ends
    // with a backslash. Otherwise it is the file path itself, so "A.DLL" to "lib.dll" gives
    // entries 1 and 8 the same path.
    const Case cases[] = {
        {"no word selects every file with data",
         {},
         none,
         none,
         {{0, "readme.txt"},
          {1, "a.dll"},
          {2, "b.DLL"},
          {5, "one.txt"},
          {6, "two.txt"},
          {7, "three.txt"},
          {8, "a.dll"}}},
        {"-r puts the set's directories in front",
         {.r = true},
         none,
         none,
         {{0, "readme.txt"},
          {1, "bin\\a.dll"},
          {2, "bin\\b.DLL"},
          {5, "Sub\\one.txt"},
          {6, "Sub\\Deep\\two.txt"},
          {7, "Subway\\three.txt"},
          {8, "a.dll"}}},
        {"letter case is ignored; a wildcard makes the disk path a directory",
         {},
         "*.DLL",
         "out",
         {{1, "out\\a.dll"}, {2, "out\\b.DLL"}, {8, "out\\a.dll"}}},
        {"a trailing backslash is kept single",
         {},
         "*.dll",
         "out\\",
         {{1, "out\\a.dll"}, {2, "out\\b.DLL"}, {8, "out\\a.dll"}}},
        {"-r under a disk directory",
         {.r = true},
         "*.dll",
         "out",
         {{1, "out\\bin\\a.dll"}, {2, "out\\bin\\b.DLL"}, {8, "out\\a.dll"}}},
        {"no wildcard, no trailing backslash: every match gets the disk path",
         {.r = true},
         "A.DLL",
         "lib.dll",
         {{1, "lib.dll"}, {8, "lib.dll"}}},
        {"no wildcard with a trailing backslash",
         {},
         "readme.txt",
         "out\\",
         {{0, "out\\readme.txt"}}},
        {"an empty directory disk path stays the current directory, not the root",
         {},
         "readme*",
         "",
         {{0, "readme.txt"}}},
        {"-d lets Sub\\* see directory names",
         {.d = true},
         "Sub\\*",
         none,
         {{5, "one.txt"}, {6, "two.txt"}}},
        {"-d with -r",
         {.r = true, .d = true},
         "Sub\\*",
         "out",
         {{5, "out\\Sub\\one.txt"}, {6, "out\\Sub\\Deep\\two.txt"}}},
        {"-g restricts a mask to the group",
         {.g = DATA},
         "*",
         none,
         {{5, "one.txt"}, {6, "two.txt"}}},
        {"-f adds the stored group name, also without -r",
         {.f = true},
         none,
         none,
         {{0, "<TARGETDIR>\\readme.txt"},
          {1, "<TARGETDIR>\\a.dll"},
          {2, "<TARGETDIR>\\b.DLL"},
          {5, "Data\\one.txt"},
          {6, "Data\\two.txt"},
          {7, "three.txt"},
          {8, "a.dll"}}},
        {"-f group prefix with [ ] for < >",
         {.f = true},
         "[TARGETDIR]\\*.dll",
         "out",
         {{1, "out\\<TARGETDIR>\\a.dll"}, {2, "out\\<TARGETDIR>\\b.DLL"}}},
        {"-f group name alone, any letter case, selects the whole group",
         {.r = true, .f = true},
         "[targetdir]",
         "out",
         {{0, "out\\<TARGETDIR>\\readme.txt"},
          {1, "out\\<TARGETDIR>\\bin\\a.dll"},
          {2, "out\\<TARGETDIR>\\bin\\b.DLL"}}},
        {"-f drops one leading backslash", {.f = true}, "\\data\\t*", none, {{6, "Data\\two.txt"}}},
        {"-f head naming no group leaves the whole text as the mask",
         {.d = true, .f = true},
         "Sub\\*",
         none,
         {{5, "Data\\one.txt"}, {6, "Data\\two.txt"}}},
        {"-f head naming no group keeps -g",
         {.f = true, .g = DATA},
         "*.txt",
         none,
         {{5, "Data\\one.txt"}, {6, "Data\\two.txt"}}},
        {"-f group in the word wins over -g",
         {.f = true, .g = DATA},
         "[TARGETDIR]\\*",
         none,
         {{0, "<TARGETDIR>\\readme.txt"}, {1, "<TARGETDIR>\\a.dll"}, {2, "<TARGETDIR>\\b.DLL"}}},
    };
    // The set is shared by all rows and only read, so the rows do not depend on their order.
    for (const Case& c : cases) {
        const Outcome outcome = select(c.flags, c.word, c.disk);
        EXPECT_EQ(outcome.exit_code, -1) << c.what;
        EXPECT_EQ(outcome.picked, c.picked) << c.what;
        EXPECT_EQ(outcome.err, "") << c.what;
    }
}

TEST_F(SelectFiles, MasksThatMatchNothingEndTheRunWithCodeZero) {
    // "-1" parses to the same value as a text that is no number and so falls through to mask
    // matching. "one.txt" does exist, but as entry 5 it lies outside the range 0 to 3 of the group
    // asked for.
    const std::pair<Flags, std::optional<std::string>> cases[] = {
        {{}, "Sub\\*"},       // without -d the directory is not seen
        {{}, "empty.txt"},    // no data
        {{}, "gone.txt"},     // vacant
        {{}, "-1"},           // a mask, not an index
        {{.g = EMPTY}, "*"},  // a group whose range is empty
        {{.g = TARGETDIR}, "one.txt"},
        {{.f = true}, "[TARGETDIR]\\"},  // the empty mask matches no name
    };
    for (const auto& [flags, word] : cases) {
        const Outcome outcome = select(flags, word, "out");
        EXPECT_EQ(outcome.exit_code, 0) << *word;
        EXPECT_EQ(outcome.err, NO_MATCH) << *word;
        // The exit is raised before any entry reaches the loop in select, so no partial result may
        // show up.
        EXPECT_TRUE(outcome.picked.empty()) << *word;
    }
}

TEST_F(SelectFiles, IndexModePaths) {
    // In index mode a trailing backslash alone makes the disk path a directory, and the group is
    // added only when -f and -r come together. Entry 6 then becomes "outdir\\" plus "Data",
    // "Sub\\Deep" and "two.txt". Lists and ranges go by the number parser, so "2,4" picks entry 2
    // and drops the rest.
    const Case cases[] = {
        {"a file disk path is used as it is", {.r = true}, "5", "out.bin", {{5, "out.bin"}}},
        {"without a trailing backslash even a wildcard-free directory name is a file",
         {.r = true},
         "5",
         "out",
         {{5, "out"}}},
        {"a trailing backslash names a directory", {}, "5", "outdir\\", {{5, "outdir\\one.txt"}}},
        {"no disk path: the file's name", {}, "5", none, {{5, "one.txt"}}},
        {"an empty disk path is a file path", {.r = true}, "5", "", {{5, ""}}},
        {"-r adds the directory", {.r = true}, "5", none, {{5, "Sub\\one.txt"}}},
        {"-f alone adds no group", {.f = true}, "5", "outdir\\", {{5, "outdir\\one.txt"}}},
        {"-f with -r adds the group",
         {.r = true, .f = true},
         "6",
         "outdir\\",
         {{6, "outdir\\Data\\Sub\\Deep\\two.txt"}}},
        {"-f with -r, file in no group",
         {.r = true, .f = true},
         "7",
         none,
         {{7, "Subway\\three.txt"}}},
        {"-f does not look for a group prefix", {.f = true}, "0", none, {{0, "readme.txt"}}},
        {"an empty word is index 0", {}, "", none, {{0, "readme.txt"}}},
        {"a list picks its first number", {}, "2,4", none, {{2, "b.DLL"}}},
        {"a range picks its first number", {}, "1-8", none, {{1, "a.dll"}}},
        {"the last index", {}, "8", none, {{8, "a.dll"}}},
        {"an entry without data can be named by index", {}, "3", none, {{3, "empty.txt"}}},
    };
    for (const Case& c : cases) {
        const Outcome outcome = select(c.flags, c.word, c.disk);
        EXPECT_EQ(outcome.exit_code, -1) << c.what;
        EXPECT_EQ(outcome.picked, c.picked) << c.what;
        EXPECT_EQ(outcome.err, "") << c.what;
    }
}

TEST_F(SelectFiles, IndexWithGroupWarnsAndIgnoresTheGroup) {
    // Entry 5 lies outside the given group's range, 0 to 3, so picking it shows that the group was
    // dropped and not merely reported.
    const Outcome outcome = select({.g = TARGETDIR}, "5", "out\\");
    EXPECT_EQ(outcome.exit_code, -1);
    EXPECT_EQ(outcome.picked, (Picked{{5, "out\\one.txt"}}));
    EXPECT_EQ(outcome.err, GROUP_WITH_INDEX);
}

TEST_F(SelectFiles, InvalidIndexEndsTheRunWithCode12) {
    // The expected text is a std::string because one row joins two messages, and their order shows
    // the order of the checks.
    struct Bad {
        const char* word;
        Flags flags;
        std::string err;
    };
    // "-2" parses as a negative index and is refused, unlike "-1", which is taken as a mask. The
    // long number exceeds 64 bits and must be refused too, not wrap round to an entry that exists.
    const Bad cases[] = {
        {"-2", {}, INVALID_INDEX},
        {"9", {}, INVALID_INDEX},  // one past the last entry
        {"4", {}, INVALID_INDEX},  // vacant
        {"99999999999999999999", {}, INVALID_INDEX},
        // The range is checked before the group warning, vacancy after it.
        {"9", {.g = DATA}, INVALID_INDEX},
        {"4", {.g = DATA}, GROUP_WITH_INDEX + INVALID_INDEX},
    };
    for (const Bad& c : cases) {
        const Outcome outcome = select(c.flags, std::string(c.word), "out");
        EXPECT_EQ(outcome.exit_code, 12) << c.word;
        EXPECT_EQ(outcome.err, c.err) << c.word;
    }
}

// A set whose names would lead outside the destination: each entry tells whether a
// part the set made reached the disk path. The group with the empty name would turn a
// path under the current directory into "\d.txt", one at the root.
TEST(SelectFilesSafety, UnsafeFollowsTheSetMadePartsInThePath) {
    // This test writes its own set instead of using the fixture, since the names it needs would
    // upset the indices and paths of the other tables.
    TempDir dir;
    SetSpec desc;
    // Entry 1 lies in the directory that climbs out and entry 2 in the harmless one, so their
    // flags differ with -r only because of the directory.
    desc.directories = {"", "..\\up", "ok"};
    desc.files = {text_file("..", "x"), text_file("a.txt", "x", testing::Storage::plain, 1),
                  text_file("b.txt", "x", testing::Storage::plain, 2), text_file("d.txt", "x")};
    // Entries 0 and 1 belong to no group. With -f entry 2 gets a name that reads as a drive, and
    // entry 3 gets the empty one.
    desc.groups = {{.name = "C:grp", .first_file = 2, .last_file = 2},
                   {.name = "", .first_file = 3, .last_file = 3}};
    testing::write_set(desc, dir.path());
    CabinetSet set =
        open_cabinet_set((dir.path() / "data1.hdr").string(), OpenMode::read_only, std::nullopt);

    struct Case {
        const char* what;
        Flags flags;
        std::optional<std::string> word, disk;
        std::vector<bool> unsafe;
    };
    // Flags stand in the order of the picked entries: "?.txt" leaves out "..", so its three flags
    // belong to entries 1, 2 and 3. A stored part counts only if it enters the path, so entry 1 is
    // flagged with -r but not without. The empty group name matters only at the very front: below
    // "out" the extra backslash no longer leads to the root.
    const Case cases[] = {
        {"names only; the user's own .. is not unsafe",
         {},
         none,
         "..\\out\\",
         {true, false, false, false}},
        {"directories with -r", {.r = true}, none, none, {true, true, false, false}},
        {"group names with -f", {.f = true}, none, none, {true, false, true, true}},
        {"an empty group name under a disk directory",
         {.f = true},
         "?.txt",
         "out",
         {false, true, false}},
        {"a file disk path takes nothing from the set",
         {.r = true, .f = true},
         "a.txt",
         "..\\x.bin",
         {false}},
        {"index mode to a file", {.r = true}, "0", "x.bin", {false}},
        {"index mode to a directory", {}, "0", "out\\", {true}},
        {"index mode with -r", {.r = true}, "1", none, {true}},
        {"index mode with -f and -r", {.r = true, .f = true}, "2", none, {true}},
        {"index mode, empty group name", {.r = true, .f = true}, "3", none, {true}},
        {"index mode, empty group name under a directory",
         {.r = true, .f = true},
         "3",
         "out\\",
         {false}},
    };
    for (const Case& c : cases) {
        Options options;
        options.recurse = c.flags.r;
        options.groups_as_dirs = c.flags.f;
        std::vector<bool> unsafe;
        // The flag is read from the entry itself, with no disk path asked for. An exit raised here
        // is not caught, so GoogleTest would report it as a failure.
        for (const SelectionEntry& entry : select_files(options, set, c.word, c.disk))
            unsafe.push_back(entry.unsafe);
        // Comparing whole vectors checks the number of picked entries along with their flags.
        EXPECT_EQ(unsafe, c.unsafe) << c.what;
    }
}

}  // namespace
}  // namespace is6cab
