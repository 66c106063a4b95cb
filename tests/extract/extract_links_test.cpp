// What already stands in the destination: the part of a path that comes from the set never
// goes through a symbolic link nor ends at a FIFO, nor writes into a file that a hard link
// shares with a place elsewhere, so nothing outside the destination changes; what the user
// typed is followed, links and all.

#include <sys/stat.h>

#include <map>

#include "extract/extract_support.hpp"
#include "support/native_path.hpp"

namespace is6cab::testing {
namespace {

namespace fs = std::filesystem;

// readme.txt and good.txt at the top, a.txt in sub\deep; all in the group Docs. A link at
// out/sub must not have deep made through it.
SetSpec destination_set() {
    // Entry order matters here: the tests pick files by index, so "0" means readme.txt and "2"
    // means good.txt. good.txt stands last so that a case in which an earlier file is skipped also
    // shows that the run goes on to the files after it.
    SetSpec set;
    // A file names its directory by its index in this list. The first, empty entry holds
    // readme.txt and good.txt, and index 1 puts a.txt two levels down, at sub/deep/a.txt.
    set.directories = {"", "sub\\deep"};
    set.files = {text_file("readme.txt", "read me"),
                 text_file("a.txt", "in sub", Storage::plain, 1), text_file("good.txt", "good")};
    // last_file is inclusive: 0 to 2 covers all three files, so with -f every path starts with
    // Docs.
    set.groups = {{.name = "Docs", .first_file = 0, .last_file = 2}};
    return set;
}

// Everything below a directory as it stands on disk, links not followed: each entry's kind,
// bytes or link target, permissions and modification time.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    // Keyed by the path below root, so two snapshots compare equal whatever order the directory
    // iterator returns entries in. An added, removed or renamed entry shows up as a differing key.
    std::map<std::string, std::string> found;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        // lstat describes a link itself. stat would report the target's mode and time, and would
        // fail on a dangling link.
        struct stat info {};
        ::lstat(item.path().c_str(), &info);
        // st_mode holds the file type bits as well as the permissions, so a file replaced by
        // another kind of entry changes the string even if its permissions match. The time is in
        // whole seconds.
        std::string state = std::to_string(info.st_mode) + " " + std::to_string(info.st_mtime);
        // The link test has to come first: is_regular_file follows links, so a link to a regular
        // file would otherwise be recorded with its target's bytes. Directories and FIFOs match
        // neither branch and keep only mode and time; opening a FIFO to read it could block.
        if (item.is_symlink()) {
            state += " -> " + fs::read_symlink(item.path()).string();
        } else if (item.is_regular_file()) {
            state += " " + read_file_text(item.path());
        }
        found[fs::relative(item.path(), root).generic_string()] = state;
    }
    return found;
}

// The run's directory, work/, with the set in it, and beside it outside/, with a file and a
// directory that nothing may change.
struct Scene {
    // The member initializers below run before this body, so the paths are already set.
    // create_directories makes outside on the way to victim_dir, while work needs its own call
    // before the set is written into it.
    Scene() {
        fs::create_directories(outside / "victim_dir");
        write_file_bytes(outside / "victim.txt", text_bytes("victim"));
        write_file_bytes(outside / "victim_dir/keep.txt", text_bytes("keep"));
        fs::create_directory(work);
        write_set(destination_set(), work);
    }
    // Declared first because outside and work are built from it, and members are initialized in
    // the order of declaration. Moving it below them would make them use an unconstructed TempDir.
    TempDir dir;
    fs::path outside = dir / "outside";
    fs::path work = dir / "work";
};

// What put_in_place creates at the tested path before the run. The test also uses it to work out
// which file type must still be there afterwards.
enum class Standing {
    link_to_file_outside,
    dangling_link,
    link_to_directory_outside,
    fifo,
    directory
};

struct DestinationCase {
    std::string name;
    Standing standing;
    std::string at;  // below the run's directory
    // The tool's arguments, run from work, so relative operands such as out/ are below it.
    std::vector<std::string> words;
    std::string out;
    std::string err;  // after the banner
    int exit_code;
};

void PrintTo(const DestinationCase& c, std::ostream* os) {
    *os << c.name;
}

// Makes the parents of the path first: for out/sub it creates work/out and then puts the entry at
// sub. For readme.txt the parent is work itself, which exists already, and create_directories
// accepts that.
void put_in_place(Standing standing, const fs::path& at, const fs::path& outside) {
    fs::create_directories(at.parent_path());
    switch (standing) {
        case Standing::link_to_file_outside:
            fs::create_symlink(outside / "victim.txt", at);
            break;
        case Standing::dangling_link:
            // The target is never created. If the run opened the link for writing, the file would
            // appear in outside and the snapshots would differ.
            fs::create_symlink(outside / "made_through_a_link.txt", at);
            break;
        case Standing::link_to_directory_outside:
            fs::create_directory_symlink(outside / "victim_dir", at);
            break;
        case Standing::fifo:
            ASSERT_EQ(::mkfifo(at.c_str(), 0666), 0);
            break;
        case Standing::directory:
            fs::create_directory(at);
            break;
    }
}

class ExtractOverWhatStands : public ::testing::TestWithParam<DestinationCase> {};

TEST_P(ExtractOverWhatStands, NeverChangesAnythingOutsideTheDestination) {
    const DestinationCase& c = GetParam();
    const Scene scene;
    put_in_place(c.standing, scene.work / c.at, scene.outside);
    // Taken after the entry is in place and before the tool runs, so any difference found later
    // comes from the run.
    const auto before = snapshot(scene.outside);

    const ToolResult result = run_tool(c.words, scene.work);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, BANNER + c.err);
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_EQ(snapshot(scene.outside), before);
    // symlink_status does not follow links, so this checks the entry itself. Without it, a run
    // that deleted the link or FIFO and wrote a regular file in its place could leave outside
    // unchanged and go unnoticed here.
    EXPECT_EQ(fs::symlink_status(scene.work / c.at).type(),
              c.standing == Standing::fifo        ? fs::file_type::fifo
              : c.standing == Standing::directory ? fs::file_type::directory
                                                  : fs::file_type::symlink);
}

const std::vector<std::string> X_ALL = {"x", "data1.hdr", "*", "out/"};

// A skipped file gives a warning and exit code 1, and the others are still written. With the link
// at out/sub only a.txt has that directory in its path, so the two top files come out. With the
// link at out/Docs and -f all three paths go through it, so nothing is written. A directory at
// out/readme.txt is different: the open fails on the first file and ends the run with code 2,
// before any progress line.
INSTANTIATE_TEST_SUITE_P(
    Destinations, ExtractOverWhatStands,
    ::testing::Values(
        DestinationCase{"LinkToAFileOutside", Standing::link_to_file_outside, "out/readme.txt",
                        X_ALL, "out/sub/deep/a.txt\nout/good.txt\n",
                        "WARNING: unsafe path skipped: out/readme.txt\n", 1},
        DestinationCase{"DanglingLink", Standing::dangling_link, "out/readme.txt", X_ALL,
                        "out/sub/deep/a.txt\nout/good.txt\n",
                        "WARNING: unsafe path skipped: out/readme.txt\n", 1},
        DestinationCase{"LinkToADirectoryOutside", Standing::link_to_directory_outside, "out/sub",
                        X_ALL, "out/readme.txt\nout/good.txt\n",
                        "WARNING: unsafe path skipped: out/sub/deep/a.txt\n", 1},
        // The run neither blocks on the FIFO nor writes into it.
        DestinationCase{"Fifo", Standing::fifo, "out/readme.txt", X_ALL,
                        "out/sub/deep/a.txt\nout/good.txt\n",
                        "WARNING: unsafe path skipped: out/readme.txt\n", 1},
        DestinationCase{"DirectoryWhereTheFileGoes", Standing::directory, "out/readme.txt", X_ALL,
                        "", "\nCould not open " + native_path("out/readme.txt") + "\n", 2},
        DestinationCase{"LinkAsTheGroupDirectory",
                        Standing::link_to_directory_outside,
                        "out/Docs",
                        {"x", "-f", "data1.hdr", "*", "out/"},
                        "",
                        "WARNING: unsafe path skipped: out/Docs/readme.txt\n"
                        "WARNING: unsafe path skipped: out/Docs/sub/deep/a.txt\n"
                        "WARNING: unsafe path skipped: out/Docs/good.txt\n",
                        1},
        DestinationCase{"LinkInTheCurrentDirectory",
                        Standing::link_to_file_outside,
                        "readme.txt",
                        {"e", "data1.hdr"},
                        "a.txt\ngood.txt\n",
                        "WARNING: unsafe path skipped: readme.txt\n",
                        1},
        DestinationCase{"LinkNamedByIndex",
                        Standing::link_to_file_outside,
                        "out/readme.txt",
                        {"e", "data1.hdr", "0", "out/"},
                        "",
                        "WARNING: unsafe path skipped: out/readme.txt\n",
                        1}),
    [](const auto& info) { return info.param.name; });

// A link on the path the user typed is the user's own: it is followed.
struct TypedCase {
    std::string name;
    std::string link;  // in the run's directory, to outside/victim.txt or outside/victim_dir
    // Chooses the link's target, victim_dir or victim.txt. The modification time is checked only
    // when it is false, since only then is the target itself the file written.
    bool to_directory;
    std::vector<std::string> words;
    std::string out;
    // Laid over the two files that Scene puts in outside: a name already there gets new text, a
    // new name is added.
    std::map<std::string, std::string> written;  // below outside/, with the text written
};

void PrintTo(const TypedCase& c, std::ostream* os) {
    *os << c.name;
}

class ExtractThroughTypedLink : public ::testing::TestWithParam<TypedCase> {};

TEST_P(ExtractThroughTypedLink, IsFollowed) {
    const TypedCase& c = GetParam();
    const Scene scene;
    if (c.to_directory) {
        fs::create_directory_symlink(scene.outside / "victim_dir", scene.work / c.link);
    } else {
        fs::create_symlink(scene.outside / "victim.txt", scene.work / c.link);
    }

    const ToolResult result = run_tool(c.words, scene.work);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, BANNER);
    EXPECT_EQ(result.exit_code, 0);
    std::map<std::string, std::string> after;
    // Reads back every file below outside, not just those expected, so a stray file fails the
    // comparison as well.
    for (const std::string& name : files_below(scene.outside))
        after[name] = read_file_text(scene.outside / name);
    std::map<std::string, std::string> expected = {{"victim.txt", "victim"},
                                                   {"victim_dir/keep.txt", "keep"}};
    // Assignment through the index operator replaces or adds. For mine.txt, victim.txt changes
    // from "victim" to "read me"; for mine/new/copy.txt, victim_dir/new/copy.txt is added and
    // victim.txt keeps its text. keep.txt must survive in every case.
    for (const auto& [name, text] : c.written) expected[name] = text;
    EXPECT_EQ(after, expected);
    // The output has to go through the link; replacing the link with a regular file would fail
    // here.
    EXPECT_TRUE(fs::is_symlink(scene.work / c.link));
    // The time goes to the file written, which is the link's target.
    if (!c.to_directory) {
        EXPECT_EQ(disk_state(scene.outside / "victim.txt").modified, DEFAULT_SECONDS);
    }
}

// The directories made below the link also end up in its target: with x, mine/sub/deep/a.txt is
// written to victim_dir/sub/deep/a.txt, and mine/new/copy.txt creates new inside victim_dir. The
// progress lines still show the path as typed, not the place it leads to.
INSTANTIATE_TEST_SUITE_P(
    TypedPaths, ExtractThroughTypedLink,
    ::testing::Values(TypedCase{"LinkNamedAsTheOutputFile",
                                "mine.txt",
                                false,
                                {"e", "data1.hdr", "0", "mine.txt"},
                                "mine.txt\n",
                                {{"victim.txt", "read me"}}},
                      TypedCase{"LinkAsTheOutputDirectory",
                                "mine",
                                true,
                                {"x", "data1.hdr", "*", "mine/"},
                                "mine/readme.txt\nmine/sub/deep/a.txt\nmine/good.txt\n",
                                {{"victim_dir/readme.txt", "read me"},
                                 {"victim_dir/sub/deep/a.txt", "in sub"},
                                 {"victim_dir/good.txt", "good"}}},
                      TypedCase{"LinkWithNewDirectoriesTypedBelowIt",
                                "mine",
                                true,
                                {"e", "data1.hdr", "2", "mine/new/copy.txt"},
                                "mine/new/copy.txt\n",
                                {{"victim_dir/new/copy.txt", "good"}}},
                      TypedCase{"LinkWithADirectoryTypedBelowIt",
                                "mine",
                                true,
                                {"e", "data1.hdr", "*.txt", "mine/deeper/"},
                                "mine/deeper/readme.txt\nmine/deeper/a.txt\nmine/deeper/good.txt\n",
                                {{"victim_dir/deeper/readme.txt", "read me"},
                                 {"victim_dir/deeper/a.txt", "in sub"},
                                 {"victim_dir/deeper/good.txt", "good"}}}),
    [](const auto& info) { return info.param.name; });

// A file in the destination that is a second name of a file elsewhere (a hard link) is
// replaced by a new file, never written in place: the file elsewhere keeps its bytes, times
// and permissions. One the user named is theirs, written in place.
TEST(ExtractOverAHardLink, ReplacesTheNameAndLeavesTheOtherWhole) {
    struct Case {
        std::string what;
        std::string at;  // below the run's directory, a second name of outside/victim.txt
        std::vector<std::string> words;
        std::string out;
        std::string victim;  // what outside/victim.txt holds after the run
    };
    const Case cases[] = {
        {"by mask", "out/readme.txt", X_ALL, "out/readme.txt\nout/sub/deep/a.txt\nout/good.txt\n",
         "victim"},
        {"in a directory of the set", "out/sub/deep/a.txt", X_ALL,
         "out/readme.txt\nout/sub/deep/a.txt\nout/good.txt\n", "victim"},
        {"by index into a directory",
         "out/readme.txt",
         {"e", "data1.hdr", "0", "out/"},
         "out/readme.txt\n",
         "victim"},
        {"in the current directory", "good.txt", {"e", "data1.hdr", "2"}, "good.txt\n", "victim"},
        {"named by the user",
         "mine.txt",
         {"e", "data1.hdr", "0", "mine.txt"},
         "mine.txt\n",
         "read me"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Scene scene;
        fs::create_directories((scene.work / c.at).parent_path());
        fs::create_hard_link(scene.outside / "victim.txt", scene.work / c.at);
        // Read-only, as a file from an earlier run may be: the new file does not need it
        // writable. (The user's own is written in place, so it must be.)
        const bool named = c.victim != "victim";
        if (!named) {
            fs::permissions(scene.outside / "victim.txt",
                            fs::perms::owner_read | fs::perms::group_read,
                            fs::perm_options::replace);
        }
        const auto before = snapshot(scene.outside);

        const ToolResult result = run_tool(c.words, scene.work);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, BANNER);
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_EQ(read_file_text(scene.outside / "victim.txt"), c.victim);
        if (named) continue;
        EXPECT_EQ(snapshot(scene.outside), before);
        EXPECT_EQ(fs::hard_link_count(scene.work / c.at), 1u);
        EXPECT_EQ(fs::hard_link_count(scene.outside / "victim.txt"), 1u);
        EXPECT_EQ(disk_state(scene.work / c.at).modified, DEFAULT_SECONDS);
    }
}

}  // namespace
}  // namespace is6cab::testing
