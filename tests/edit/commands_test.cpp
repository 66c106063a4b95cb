// The r, d and z commands end to end: their lines on standard output or standard error,
// -o, skipped entries and their exit code, a missing disk file, and what each leaves in
// the set.

#include "edit/edit_support.hpp"
#include "support/native_path.hpp"

namespace is6cab::testing {
namespace {

// readme.txt at the top level; docs\guide.txt and docs\notes.txt in the group Docs;
// tool.bin stored plain; a chain head.txt <- link.txt <- tail.txt.
SetSpec command_set() {
    SetSpec set;
    set.directories = {"", "docs"};
    set.files = {{.name = "readme.txt", .data = text_lines("readme", 40)},
                 {.name = "guide.txt", .directory = 1, .data = text_lines("guide", 80)},
                 {.name = "notes.txt", .directory = 1, .data = text_lines("notes", 10)},
                 {.name = "tool.bin", .data = text_lines("tool", 60), .storage = Storage::plain},
                 {.name = "head.txt", .data = text_lines("shared", 50)},
                 {.name = "link.txt", .shares_data_of = 4},
                 {.name = "tail.txt", .shares_data_of = 5}};
    set.groups = {{.name = "Main", .first_file = 0, .last_file = 0},
                  {.name = "Docs", .first_file = 1, .last_file = 2},
                  {.name = "Rest", .first_file = 3, .last_file = 6}};
    return set;
}

struct CommandCase {
    std::string name;
    std::vector<std::string> words;
    std::map<std::string, Bytes> disk_files;  // written before the run
    std::string out;
    std::string err;  // after the banner
    EditExpectation expected;
};

TEST(EditCommands, LinesAndRoundTrip) {
    const Bytes readme = text_lines("new readme", 30), tool = text_lines("new tool", 300),
                tail = text_lines("new tail", 20);
    const std::vector<CommandCase> cases = {
        {"r by mask: lines on standard output, a plain file stays plain",
         {"r", "data1.hdr", "*", "in/"},
         {{"in/readme.txt", readme},
          {"in/guide.txt", {}},
          {"in/notes.txt", readme},
          {"in/tool.bin", tool},
          {"in/head.txt", tail},
          {"in/link.txt", tail},
          {"in/tail.txt", tail}},
         "in/readme.txt\nin/guide.txt\nin/notes.txt\nin/tool.bin\nin/head.txt\nin/link.txt\n"
         "in/tail.txt\n",
         "",
         {.replaced =
              {{0, readme}, {1, {}}, {2, readme}, {3, tool}, {4, tail}, {5, tail}, {6, tail}}}},
        {"r on the tail of a chain",
         {"r", "data1.hdr", "tail.txt", "new.txt"},
         {{"new.txt", tail}},
         "new.txt\n",
         "",
         {.replaced = {{6, tail}}}},
        {"r on the head of a chain",
         {"r", "data1.hdr", "4", "new.txt"},
         {{"new.txt", tail}},
         "new.txt\n",
         "",
         {.replaced = {{4, tail}}}},
        {"d of every file of a group: lines on standard error",
         {"d", "-gDocs", "data1.hdr", "*"},
         {},
         "",
         "docs\\guide.txt\ndocs\\notes.txt\n",
         {.deleted = {1, 2}}},
        {"d of a chain's head and a top-level file",
         {"d", "data1.hdr", "*e*.txt"},
         {},
         "",
         "readme.txt\ndocs\\guide.txt\ndocs\\notes.txt\nhead.txt\n",
         {.deleted = {0, 1, 2, 4}}},
        {"z keeps the names",
         {"z", "data1.hdr", "*.txt"},
         {},
         "",
         "readme.txt\ndocs\\guide.txt\ndocs\\notes.txt\nhead.txt\nlink.txt\ntail.txt\n",
         {.zeroed = {0, 1, 2, 4, 5, 6}}},
    };
    for (const CommandCase& c : cases) {
        for (const bool quiet : {false, true}) {
            SCOPED_TRACE(c.name + (quiet ? " with -o" : ""));
            TempDir dir;
            for (const auto& [path, bytes] : c.disk_files) {
                std::filesystem::create_directories((dir / path).parent_path());
                write_file_bytes(dir / path, bytes);
            }
            std::vector<std::string> words = c.words;
            if (quiet) words.insert(words.begin() + 1, "-o");
            const EditRun run = build_and_edit(command_set(), dir.path(), words);
            EXPECT_EQ(run.result.exit_code, 0);
            EXPECT_EQ(run.result.out, native_path(quiet ? "" : c.out));
            EXPECT_EQ(run.result.err, native_path(quiet ? BANNER_QUIET : BANNER + c.err));
            const ReadBackSet after = expect_round_trip(run, c.expected);
            if (HasFailure()) return;
            // A group whose files are all deleted keeps its range, its entries vacant.
            EXPECT_EQ(after.groups[1].first_file, 1u);
            EXPECT_EQ(after.groups[1].last_file, 2u);
        }
    }
}

TEST(EditCommands, ZeroedFilesListWithSizesZero) {
    TempDir dir;
    const EditRun run = build_and_edit(command_set(), dir.path(), {"z", "data1.hdr", "1"});
    ASSERT_EQ(run.result.exit_code, 0);
    const ToolResult listing = run_tool({"l", "-o", "data1.hdr", "1"}, dir.path());
    EXPECT_EQ(listing.out,
              native_path("02-01-2002 12:00          0 A___          0    1 docs\\guide.txt\n"));
}

TEST(EditCommands, AMissingDiskFileLeavesTheSetUntouched) {
    TempDir dir;
    const EditRun run =
        build_and_edit(command_set(), dir.path(), {"r", "data1.hdr", "0", "in/missing.txt"});
    EXPECT_EQ(run.result.exit_code, 2);
    EXPECT_EQ(run.result.out, native_path(""));
    EXPECT_EQ(run.result.err, native_path(BANNER + "\nCould not open in/missing.txt\n"));
    EXPECT_EQ(set_snapshot(run.built), run.files_before);
}

// An entry whose disk path is unsafe, or whose disk file is a file of the set, is skipped
// with a warning and left as it was; the others are replaced; the run ends with exit code 1.
TEST(EditCommands, SkippedEntriesEndWithExitCodeOne) {
    TempDir dir;
    SetSpec set = command_set();
    set.files[2].name = "..\\notes.txt";
    set.files[3].name = "data2.cab";
    set.min_volumes = 2;
    const Bytes readme = text_lines("new readme", 30);
    write_file_bytes(dir / "readme.txt", readme);
    write_file_bytes(dir / "guide.txt", readme);
    write_file_bytes(dir / "notes.txt", readme);
    for (const char* name : {"head.txt", "link.txt", "tail.txt"}) write_file_bytes(dir / name, {});

    const EditRun run = build_and_edit(set, dir.path(), {"r", "data1.hdr", "*"});
    EXPECT_EQ(run.result.exit_code, 1);
    EXPECT_EQ(run.result.out, native_path("readme.txt\nguide.txt\nhead.txt\nlink.txt\ntail.txt\n"));
    EXPECT_EQ(run.result.err,
              native_path(BANNER + "WARNING: unsafe path skipped: ../notes.txt\n"
                                   "WARNING: file of the set skipped: data2.cab\n"));
    const ReadBackSet after = read_back_set(dir.path());
    EXPECT_EQ(after.files[0].data, readme);
    EXPECT_EQ(after.files[1].data, readme);
    for (std::uint32_t i : {2, 3}) {
        EXPECT_EQ(after.files[i].data, set.files[i].data) << i;
        EXPECT_EQ(after.files[i].entry.md5, run.before.entries[i].md5) << i;
    }
    EXPECT_TRUE(volume_unchanged(run, 1));

    // By index, the disk file named outright.
    const ToolResult again = run_tool({"r", "data1.hdr", "0", "data1.hdr"}, dir.path());
    EXPECT_EQ(again.exit_code, 1);
    EXPECT_EQ(again.out, native_path(""));
    EXPECT_EQ(again.err, native_path(BANNER + "WARNING: file of the set skipped: data1.hdr\n"));
    EXPECT_EQ(read_back_set(dir.path()).files[0].data, readme);

    // A disk file that the header redirect of words 5 and 6 turns into the header is named as
    // the header.
    const ToolResult redirected = run_tool(
        {"r", "-r", "-d", "-v", "-o/x", "data1.hdr", "0", "-o/xQUELB/data1.hdr"}, dir.path());
    EXPECT_EQ(redirected.exit_code, 1);
    EXPECT_EQ(redirected.out, native_path(""));
    EXPECT_EQ(redirected.err,
              native_path(BANNER_QUIET + "WARNING: file of the set skipped: data1.hdr\n"));
}

// Names that name no file of their own (".", empty, ending with a separator) are skipped as
// unsafe names, as extraction skips them; the entries after them are still replaced.
TEST(EditCommands, NamesThatAreNoNamesAreSkipped) {
    TempDir dir;
    SetSpec set = command_set();
    set.files[0].name = ".";
    set.files[2].name = "";
    set.files[3].name = "docs\\";
    const Bytes fresh = text_lines("fresh", 30);
    for (const char* name : {"guide.txt", "head.txt", "link.txt", "tail.txt"})
        write_file_bytes(dir / name, fresh);
    std::filesystem::create_directory(dir / "docs");

    const EditRun run = build_and_edit(set, dir.path(), {"r", "data1.hdr", "*"});
    EXPECT_EQ(run.result.exit_code, 1);
    EXPECT_EQ(run.result.out, native_path("guide.txt\nhead.txt\nlink.txt\ntail.txt\n"));
    EXPECT_EQ(run.result.err, native_path(BANNER + "WARNING: unsafe path skipped: .\n"
                                                   "WARNING: unsafe path skipped: \n"
                                                   "WARNING: unsafe path skipped: docs/\n"));
    const ReadBackSet after = read_back_set(dir.path());
    for (std::uint32_t i : {0, 2, 3}) EXPECT_EQ(after.files[i].data, set.files[i].data) << i;
    for (std::uint32_t i : {1, 4, 5, 6}) EXPECT_EQ(after.files[i].data, fresh) << i;
}

}  // namespace
}  // namespace is6cab::testing
