// The a command end to end: where each disk file goes in its group (in place of a file of
// the same name, into a vacant entry, into a new entry behind the group), how it is stored
// and recorded, its progress line, and the runs that change nothing. Every run is read
// back: the new files with their bytes, names, times and attributes, every old file as
// it was built.

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "base/exit.hpp"
#include "edit/edit_commands.hpp"
#include "edit/edit_support.hpp"
#include "support/native_path.hpp"

namespace is6cab::testing {
namespace {

namespace fs = std::filesystem;

const std::string NO_MATCH = "\nNo files matched the criteria, duh !\n";
const std::string NO_GROUP = "'a': Must specify File Group to add to with -g OR use -f\n";

// Main 0..2 (compressed and scrambled bits; entry 2 vacant, once in volume 2), Docs 3..4
// (scrambled bit; big.bin runs from volume 1 into volume 2), Empty (no files, between Docs
// and Rest), Rest 5..7 (no storage bits; a chain head.txt <- link.txt <- tail.txt whose
// data lies in volume 2).
SetSpec add_set() {
    SetSpec set;
    set.directories = {"", "bin", "Docs"};
    FileSpec gone{.name = "gone.txt", .volume = 2, .vacant = true};
    gone.unused_42.fill(0xAB);
    FileSpec tool{.name = "Tool.DLL", .directory = 1, .data = text_lines("tool", 60)};
    tool.unused_42.fill(0xCD);
    set.files = {{.name = "readme.txt", .data = text_lines("readme", 40)},
                 tool,
                 gone,
                 {.name = "guide.txt",
                  .directory = 2,
                  .data = text_lines("guide", 30),
                  .storage = Storage::scrambled},
                 {.name = "big.bin",
                  .directory = 2,
                  .data = pseudo_random_bytes(3000, 5),
                  .storage = Storage::plain,
                  .split = {1000}},
                 {.name = "head.txt", .data = text_lines("shared", 50), .volume = 2},
                 {.name = "link.txt", .shares_data_of = 5},
                 {.name = "tail.txt", .shares_data_of = 6}};
    set.groups = {{.name = "Main", .first_file = 0, .last_file = 2, .attributes = 0x06},
                  {.name = "Docs", .first_file = 3, .last_file = 4, .attributes = 0x02},
                  {.name = "Empty", .first_file = 5, .last_file = 4, .attributes = 0x04},
                  {.name = "Rest", .first_file = 5, .last_file = 7, .attributes = 0x00}};
    return set;
}

constexpr std::int64_t NOON_2002 = 1012564800;  // 0x2C41, 0x6000 as a DOS date and time

void set_modification_time(const fs::path& path, std::int64_t seconds) {
    ASSERT_TRUE(set_file_seconds(path, seconds)) << path;
}

// Writes the disk files, each dated noon 2002-02-01 unless a time is given.
void write_disk_files(const fs::path& dir, const std::map<std::string, Bytes>& files,
                      const std::map<std::string, std::int64_t>& times = {}) {
    for (const auto& [path, bytes] : files) {
        fs::create_directories((dir / path).parent_path());
        write_file_bytes(dir / path, bytes);
        auto time = times.find(path);
        set_modification_time(dir / path, time == times.end() ? NOON_2002 : time->second);
    }
}

struct Range {
    std::uint32_t first = 0, last = 0;
    bool operator==(const Range&) const = default;
};

// The run ended with `exit_code` and `err` after the banner, printed nothing on standard
// output, and left every file of the set as it was.
void expect_nothing_changed(const EditRun& run, int exit_code, const std::string& err) {
    EXPECT_EQ(run.result.exit_code, exit_code);
    EXPECT_EQ(run.result.out, native_path(""));
    EXPECT_EQ(run.result.err, native_path(BANNER + err));
    EXPECT_EQ(set_snapshot(run.built), run.files_before);
}

struct AddCase {
    std::string name;
    std::vector<std::string> words;
    std::map<std::string, Bytes> disk_files;
    std::string out;
    EditExpectation expected;
    std::map<std::string, Range> ranges{};  // groups whose range is checked afterwards
};

TEST(AddFiles, WhereEachFileGoesAndHowItIsStored) {
    const Bytes one = text_lines("one", 70), two = text_lines("two", 90),
                odd = pseudo_random_bytes(500, 9);
    const std::vector<AddCase> cases = {
        {"a file of the same name in other letter case is replaced in place",
         {"a", "-gMain", "data1.hdr", "BIN", "in/TOOL.dll"},
         {{"in/TOOL.dll", one}},
         "in/TOOL.dll\n",
         {.added = {{1, {"TOOL.dll", "bin", one, FLAG_COMPRESSED}}}}},
        {"the group's vacant entry is taken",
         {"a", "-gMain", "data1.hdr", "in/new.txt"},
         {{"in/new.txt", one}},
         "in/new.txt\n",
         {.added = {{2, {"new.txt", "", one, FLAG_COMPRESSED}}}}},
        {"behind a full group: later entries, groups and links move",
         {"a", "-gMain", "data1.hdr", "in/*.new"},
         {{"in/a.new", one}, {"in/b.new", two}},
         "in/a.new\nin/b.new\n",
         {.added = {{2, {"a.new", "", one, FLAG_COMPRESSED}},
                    {3, {"b.new", "", two, FLAG_COMPRESSED}}},
          .inserted = {3}},
         {{"Main", {0, 3}}, {"Docs", {4, 5}}, {"Empty", {6, 5}}, {"Rest", {6, 8}}}},
        {"an empty group gets a range of its one new file",
         {"a", "-gEmpty", "data1.hdr", "in/new.txt"},
         {{"in/new.txt", one}},
         "in/new.txt\n",
         {.added = {{5, {"new.txt", "", one, FLAG_COMPRESSED}}}, .inserted = {5}},
         {{"Docs", {3, 4}}, {"Empty", {5, 5}}, {"Rest", {6, 8}}}},
        {"a group with the scrambled bit only stores plainly, scrambled",
         {"a", "-gDocs", "data1.hdr", "in/new.txt"},
         {{"in/new.txt", one}},
         "in/new.txt\n",
         {.added = {{5, {"new.txt", "", one, FLAG_SCRAMBLED}}}, .inserted = {5}},
         {{"Docs", {3, 5}}, {"Rest", {6, 8}}}},
        {"a group without storage bits stores plainly, at the end of the table",
         {"a", "-gRest", "data1.hdr", "in/new.txt"},
         {{"in/new.txt", odd}},
         "in/new.txt\n",
         {.added = {{8, {"new.txt", "", odd, 0}}}, .inserted = {8}},
         {{"Rest", {5, 8}}}},
        {"without storage bits a chain's head keeps its own flags; the chain keeps the data",
         {"a", "-gRest", "data1.hdr", "in/HEAD.TXT"},
         {{"in/HEAD.TXT", two}},
         "in/HEAD.TXT\n",
         {.added = {{5, {"HEAD.TXT", "", two, FLAG_COMPRESSED}}}}},
        {"a new directory of the set is appended; with -r a subdirectory too",
         {"a", "-r", "-gRest", "data1.hdr", "New/Dir/", "in"},
         {{"in/x.txt", one}, {"in/sub/y.txt", two}},
         "in/sub/y.txt\nin/x.txt\n",
         {.added = {{8, {"y.txt", "New\\Dir\\in\\sub", two, 0}},
                    {9, {"x.txt", "New\\Dir\\in", one, 0}}},
          .inserted = {8, 9}}},
        {"-f: the group from the cabinet path",
         {"a", "-f", "data1.hdr", "docs/", "in/new.txt"},
         {{"in/new.txt", one}},
         "in/new.txt\n",
         {.added = {{5, {"new.txt", "", one, FLAG_SCRAMBLED}}}, .inserted = {5}}},
    };
    for (const AddCase& c : cases) {
        for (const bool quiet : {false, true}) {
            SCOPED_TRACE(c.name + (quiet ? " with -o" : ""));
            TempDir dir;
            write_disk_files(dir.path(), c.disk_files);
            std::vector<std::string> words = c.words;
            if (quiet) words.insert(words.begin() + 1, "-o");
            const EditRun run = build_and_edit(add_set(), dir.path(), words);
            EXPECT_EQ(run.result.exit_code, 0);
            EXPECT_EQ(run.result.out, native_path(quiet ? "" : c.out));
            EXPECT_EQ(run.result.err, native_path(quiet ? BANNER_QUIET : BANNER));
            const ReadBackSet after = expect_round_trip(run, c.expected);
            if (HasFailure()) return;
            for (const auto& [name, range] : c.ranges) {
                auto group = std::find_if(after.groups.begin(), after.groups.end(),
                                          [&](const ReadBackGroup& g) { return g.name == name; });
                EXPECT_EQ((Range{group->first_file, group->last_file}), range) << name;
            }
        }
    }
}

// The vacant entry's old volume takes part in the choice: the new data goes to volume 2,
// where nothing of the group lay before. An insertion moves the volume headers' indices.
TEST(AddFiles, VolumesTakeTheDataAndFollowTheIndices) {
    TempDir dir;
    const Bytes one = text_lines("one", 70), two = text_lines("two", 90);
    write_disk_files(dir.path(), {{"in/a.new", one}, {"in/b.new", two}});
    const EditRun run = build_and_edit(add_set(), dir.path(), {"a", "-gMain", "data1.hdr", "in"});
    ASSERT_EQ(run.result.exit_code, 0);
    const ReadBackSet after = read_back_set(dir.path());
    EXPECT_EQ(after.files[2].entry.volume, 2);
    EXPECT_EQ(after.files[3].entry.volume, 2);
    const Block before_1 = decode_block(run.files_before.at(run.built.volumes[0].string()));
    const Block before_2 = decode_block(run.files_before.at(run.built.volumes[1].string()));
    EXPECT_EQ(before_1.last_file_index, 4u);  // big.bin runs on
    EXPECT_EQ(after.volumes[0].first_file_index, before_1.first_file_index);
    EXPECT_EQ(after.volumes[0].last_file_index, 5u);
    EXPECT_EQ(before_2.first_file_index, 4u);
    EXPECT_EQ(after.volumes[1].first_file_index, 5u);
    EXPECT_EQ(after.volumes[1].last_file_index, 3u);  // the last file stored there
}

TEST(AddFiles, RecordsTheDiskFilesTimeAndWritePermission) {
    TempDir dir;
    const Bytes one = text_lines("one", 70);
    write_disk_files(dir.path(),
                     {{"in/a.txt", one}, {"in/b.txt", one}, {"in/c.txt", one}, {"in/d.txt", one}},
                     {{"in/a.txt", 0}, {"in/b.txt", 4354905601}, {"in/c.txt", 1078099201}});
    fs::permissions(dir / "in/d.txt", fs::perms::owner_write, fs::perm_options::remove);
    const EditRun run = build_and_edit(add_set(), dir.path(), {"a", "-gRest", "data1.hdr", "in"});
    EXPECT_EQ(run.result.exit_code, 0);
    EXPECT_EQ(run.result.err, native_path(BANNER));
    expect_round_trip(
        run, {.added = {{8, {"a.txt", "", one, 0, 0x20, 0x0021, 0}},       // 1970: 1980-01-01
                        {9, {"b.txt", "", one, 0, 0x20, 0xFF9F, 0xBF7D}},  // 2107-12-31 23:59:58
                        {10, {"c.txt", "", one, 0, 0x20, (24 << 9) | (3 << 5) | 1, 0}},
                        {11, {"d.txt", "", one, 0, 0x21}}},
              .inserted = {8, 9, 10, 11}});
}

// The files of the set are passed over even where a mask takes every file beside them.
TEST(AddFiles, TheSetsOwnFilesAreNotAdded) {
    TempDir dir;
    const Bytes one = text_lines("one", 70);
    write_disk_files(dir.path(), {{"extra.txt", one}});
    const EditRun run = build_and_edit(add_set(), dir.path(), {"a", "-gRest", "data1.hdr", "*"});
    EXPECT_EQ(run.result.exit_code, 0);
    EXPECT_EQ(run.result.out, native_path("extra.txt\n"));
    expect_round_trip(run, {.added = {{8, {"extra.txt", "", one, 0}}}, .inserted = {8}});
}

struct UntouchedCase {
    std::string name;
    std::vector<std::string> words;
    std::string err;  // after the banner
    int exit_code;
};

// Runs that end before anything changes leave every file of the set as it was.
TEST(AddFiles, RunsThatChangeNothing) {
    const std::vector<UntouchedCase> cases = {
        {"no group", {"a", "data1.hdr", "in/a.txt"}, NO_GROUP, 25},
        {"-f without a group", {"a", "-f", "data1.hdr", "in/a.txt"}, NO_GROUP, 25},
        {"nothing gathered", {"a", "-gMain", "data1.hdr", "in/*.none"}, NO_MATCH, 0},
        {"nothing gathered comes before the missing group",
         {"a", "data1.hdr", "none/"},
         NO_MATCH,
         0},
        {"three operands",
         {"a", "-gMain", "data1.hdr", "x", "in", "y"},
         "'a': Not enough parameters\n",
         24},
    };
    for (const UntouchedCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_disk_files(dir.path(), {{"in/a.txt", text_lines("a", 5)}});
        expect_nothing_changed(build_and_edit(add_set(), dir.path(), c.words), c.exit_code, c.err);
    }
}

// An entry whose directory index lies beyond the table shows at the top level; a new
// directory name would take that index and move the entry into it. That is damage, found
// before anything changes.
TEST(AddFiles, ANewDirectoryNeverTakesTheIndexOfAnEntryBeyondTheTable) {
    TempDir dir;
    SetSpec set = add_set();
    set.files[0].raw.directory_index = 3;
    write_disk_files(dir.path(), {{"in/a.txt", text_lines("a", 5)}});
    expect_nothing_changed(
        build_and_edit(set, dir.path(), {"a", "-gMain", "data1.hdr", "New", "in/a.txt"}), 27,
        CATCH_ALL);
    // A name the table holds already takes no new index.
    const ToolResult known =
        run_tool({"a", "-o", "-gMain", "data1.hdr", "Docs", "in/a.txt"}, dir.path());
    EXPECT_EQ(known.exit_code, 0) << known.err;
}

// A disk file that cannot be opened is found before the first file is stored: the run
// ends without changing the set, where a run stopped part-way would leave volumes that
// the header no longer describes.
TEST(AddFiles, AnUnreadableDiskFileChangesNothing) {
    if (running_as_root()) GTEST_SKIP() << "root reads any file";
    TempDir dir;
    write_disk_files(dir.path(), {{"in/a.txt", text_lines("a", 5)}, {"in/b.txt", {}}});
    fs::permissions(dir / "in/b.txt", fs::perms::none);
    expect_nothing_changed(
        build_and_edit(add_set(), dir.path(), {"a", "-gMain", "data1.hdr", "in"}), 2,
        "\nCould not open in/b.txt\n");
}

// A folder that is there but cannot be opened or listed ends the run as a file that
// cannot be opened does, naming the folder, before anything is stored: its files are never
// left out unsaid. A folder that is not there has nothing to gather.
TEST(AddFiles, AnUnreadableFolderChangesNothing) {
    if (running_as_root()) GTEST_SKIP() << "root reads any folder";
    const std::vector<UntouchedCase> cases = {
        {"a subfolder walked with -r",
         {"a", "-r", "-gMain", "data1.hdr", "in"},
         "\nCould not open in/sub\n",
         2},
        {"the folder the disk path names",
         {"a", "-gMain", "data1.hdr", "in/sub"},
         "\nCould not open in/sub\n",
         2},
        {"the folder of a mask",
         {"a", "-gMain", "data1.hdr", "in/sub/*.txt"},
         "\nCould not open in/sub\n",
         2},
        {"the folder of one file",
         {"a", "-gMain", "data1.hdr", "in/sub/b.txt"},
         "\nCould not open in/sub\n",
         2},
        {"without -r a subfolder is not entered", {"a", "-o", "-gMain", "data1.hdr", "in"}, "", 0},
    };
    for (const UntouchedCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_disk_files(dir.path(),
                         {{"in/a.txt", text_lines("a", 5)}, {"in/sub/b.txt", text_lines("b", 5)}});
        fs::permissions(dir / "in/sub", fs::perms::none);
        const EditRun run = build_and_edit(add_set(), dir.path(), c.words);
        fs::permissions(dir / "in/sub", fs::perms::owner_all);
        if (c.exit_code == 0) {
            EXPECT_EQ(run.result.exit_code, 0) << run.result.err;
            EXPECT_EQ(run.result.err, native_path(BANNER_QUIET));
            continue;
        }
        expect_nothing_changed(run, c.exit_code, c.err);
    }
}

// A folder whose opening or listing fails (EIO, made by strace for that folder alone) ends
// the run the same way. Named by whole paths, so that strace matches the tool's calls.
TEST(AddFiles, AFolderThatFailsToOpenOrListChangesNothing) {
    const std::string strace = usable_strace();
    if (strace.empty()) GTEST_SKIP() << "strace cannot trace here (scripts/setup.sh installs it)";
    for (const char* call : {"openat", "getdents64"}) {
        for (const char* folder : {"in", "in/sub"}) {
            SCOPED_TRACE(std::string(call) + " of " + folder);
            TempDir temp;
            const fs::path dir = fs::canonical(temp.path());
            write_disk_files(
                dir, {{"in/a.txt", text_lines("a", 5)}, {"in/sub/b.txt", text_lines("b", 5)}});
            EditRun run = build_and_edit(add_set(), dir, {"l", "-o", "data1.hdr"});
            const std::string failing = (dir / folder).string();
            run.result = run_program(
                strace,
                tool_under_strace(
                    {"-o", "/dev/null", "-f", "-P", failing, "-e", std::string("trace=") + call,
                     "-e", std::string("inject=") + call + ":error=EIO"},
                    {"a", "-r", "-gMain", "data1.hdr", (dir / "in").string()}),
                dir);
            expect_nothing_changed(run, 2, "\nCould not open " + failing + "\n");
        }
    }
}

// A disk file whose modification time cannot be read (its status query fails with EIO, made
// by strace) is stored with date and time 0 after the warning, the run goes on with the
// other files, and it ends with exit code 1, so that the lost time is not hidden.
TEST(AddFiles, ATimeOrPermissionThatCannotBeReadEndsWithExitCodeOne) {
    const std::string strace = usable_strace();
    if (strace.empty()) GTEST_SKIP() << "strace cannot trace here (scripts/setup.sh installs it)";
    TempDir temp;
    const fs::path dir = fs::canonical(temp.path());
    const Bytes one = text_lines("one", 70), two = text_lines("two", 90);
    write_disk_files(dir, {{"in/a.txt", one}, {"in/b.txt", two}});
    const std::string a = (dir / "in/a.txt").string(), in = (dir / "in").string();
    const std::vector<std::string> words = {"a", "-gRest", "data1.hdr", in};

    // The time is asked by the next to last status query by the file's path, the write
    // permission by the last; strace counts each call on its own.
    const fs::path trace = dir / "trace.txt";
    {
        TempDir probe;
        write_set(add_set(), probe.path());
        const ToolResult traced = run_program(
            strace,
            tool_under_strace(
                {"-o", trace.string(), "-P", a, "-e", "trace=%stat,%lstat,%fstat,statx"}, words),
            probe.path());
        ASSERT_EQ(traced.exit_code, 0) << traced.err;
    }
    // Each status query of the file, by its name and whether it went by the file's path.
    std::vector<std::pair<std::string, bool>> queries;
    {
        std::ifstream lines(trace);
        for (std::string line; std::getline(lines, line);) {
            const std::size_t paren = line.find('(');
            if (paren == std::string::npos || paren == 0 || line[0] == '+' || line[0] == '-')
                continue;
            queries.emplace_back(line.substr(0, paren),
                                 line.find("\"" + a + "\"") != std::string::npos);
        }
    }
    fs::remove(trace);
    std::vector<std::size_t> by_path;
    for (std::size_t i = 0; i < queries.size(); ++i)
        if (queries[i].second) by_path.push_back(i);
    ASSERT_GE(by_path.size(), 2u) << "the time and the write permission are asked by path";

    struct Case {
        std::string what;
        std::size_t query;  // its place among the queries by path
        std::string message;
        AddedFile added;
    };
    const std::vector<Case> cases = {
        {"the time",
         by_path.size() - 2,
         "Could not get modification time of " + a,
         {"a.txt", "", one, 0, 0x20, 0, 0}},
        {"the write permission",
         by_path.size() - 1,
         "Could not get file attributes of " + a + "\n",
         {"a.txt", "", one, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir set_dir;
        EditRun run = build_and_edit(add_set(), set_dir.path(), {"l", "-o", "data1.hdr"});
        const std::size_t query = by_path[c.query];
        const std::string syscall = queries[query].first;
        const auto when = std::count_if(queries.begin(), queries.begin() + query + 1,
                                        [&](const auto& q) { return q.first == syscall; });
        run.result = run_program(
            strace,
            tool_under_strace({"-o", "/dev/null", "-P", a, "-e", "trace=" + syscall, "-e",
                               "inject=" + syscall + ":error=EIO:when=" + std::to_string(when)},
                              words),
            set_dir.path());
        EXPECT_EQ(run.result.exit_code, 1);
        EXPECT_EQ(run.result.out, a + "\n" + (dir / "in/b.txt").string() + "\n");
        EXPECT_EQ(run.result.err, BANNER + c.message);
        expect_round_trip(
            run, {.added = {{8, c.added}, {9, {"b.txt", "", two, 0}}}, .inserted = {8, 9}});
    }
}

// The same through the handler, for any user: the second file is missing.
TEST(AddFiles, AMissingDiskFileIsFoundBeforeTheFirstIsStored) {
    TempDir dir;
    const BuiltSet built = write_set(add_set(), dir.path());
    write_disk_files(dir.path(), {{"in/a.txt", text_lines("a", 5)}});
    const std::map<std::string, Bytes> before = set_snapshot(built);
    const std::string in = (dir / "in").string() + "/";
    Options options;
    options.file_group = FileGroupOption::position(0);
    {
        CabinetSet set =
            open_cabinet_set(built.header.string(), OpenMode::read_write, std::nullopt);
        EditTransaction edit(set);
        ::testing::internal::CaptureStderr();
        int code = -1;
        try {
            (void)add_files(options, edit, {{in, "", "a.txt"}, {in, "", "b.txt"}});
        } catch (const ProgramExit& exit) {
            code = exit.code;
        }
        EXPECT_EQ(code, 2);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "\nCould not open " + native_path((dir / "in/b.txt").string()) + "\n");
        // Found while the edit was still idle: there is nothing to roll back.
        EXPECT_EQ(edit.state(), EditState::idle);
    }
    EXPECT_EQ(set_snapshot(built), before);
}

// The directory table holds 65535 names: a run that needs more ends with exit code 28
// before anything changes.
TEST(AddFiles, TooManyDirectoriesChangeNothing) {
    TempDir dir;
    SetSpec set = add_set();
    while (set.directories.size() < 65534)
        set.directories.push_back(std::to_string(set.directories.size()));
    write_disk_files(dir.path(),
                     {{"in/x/a.txt", text_lines("a", 5)}, {"in/y/b.txt", text_lines("b", 5)}});
    const EditRun run = build_and_edit(set, dir.path(), {"a", "-r", "-gMain", "data1.hdr", "in"});
    expect_nothing_changed(run, 28, "\nToo many Directories, recompile with a larger buffer\n");

    // One new name still fits.
    fs::remove_all(dir / "in/y");
    const ToolResult fits = run_tool({"a", "-r", "-o", "-gMain", "data1.hdr", "in"}, dir.path());
    EXPECT_EQ(fits.exit_code, 0) << fits.err;
    EXPECT_EQ(read_back_set(dir.path()).table.directories.size(), 65535u);
}

}  // namespace
}  // namespace is6cab::testing
