// gather_disk_files over a real disk tree that also holds the set: which files a disk text
// and a cabinet path gather, in which order, with which directory in the set, and the
// target group that -f finds on the way.

#include "select/gather.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <tuple>

#include "base/exit.hpp"
#include "builder/cab_builder.hpp"
#include "support/temp_dir.hpp"

namespace is6cab {
namespace {

namespace fs = std::filesystem;
using testing::SetSpec;
using testing::TempDir;
using testing::text_file;

const std::string NO_MATCH = "\nNo files matched the criteria, duh !\n";

// Runs a test inside a directory: relative disk texts are read against it.
class InDirectory {
  public:
    explicit InDirectory(const fs::path& dir) : before_(fs::current_path()) {
        fs::current_path(dir);
    }
    ~InDirectory() { fs::current_path(before_); }

  private:
    fs::path before_;
};

// Group positions follow first_file: <TARGETDIR> is 0, Docs is 1.
constexpr std::int32_t TARGETDIR = 0;
constexpr std::int32_t DOCS = 1;

SetSpec gather_set() {
    SetSpec desc;
    desc.files = {text_file("a.txt", "a"), text_file("b.txt", "b")};
    desc.groups = {{.name = "<TARGETDIR>", .first_file = 0, .last_file = 0},
                   {.name = "Docs", .first_file = 1, .last_file = 1}};
    return desc;
}

// The tree beside the set (data1.hdr, data1.cab): files whose names differ in letter case
// only or sort differently by case, a subdirectory, a group's directory, links and a FIFO.
void make_tree(const fs::path& dir) {
    for (const char* path :
         {"top.txt", "xa.txt", "X_Y.txt", "README.txt", "in/a.txt", "in/B.TXT", "in/c.dll",
          "in/Same.txt", "in/same.txt", "in/sub/d.txt", "in/sub/readme.txt", "[TARGETDIR]/x.txt",
          "[TARGETDIR]/deep/y.txt", "Docs/guide.txt", "upd/[n].txt", "upd/[Dir]/z.txt",
          "upd/<Dir>/m.txt"}) {
        fs::create_directories((dir / path).parent_path());
        testing::write_file_bytes(dir / path, testing::text_bytes(path));
    }
    fs::create_directory_symlink("in", dir / "link_dir");
    fs::create_symlink("top.txt", dir / "link_file.txt");
    fs::create_symlink("data1.cab", dir / "alias.txt");  // the set's volume by another name
    fs::create_symlink("nowhere", dir / "dangling.txt");
    ASSERT_EQ(::mkfifo((dir / "fifo.txt").c_str(), 0600), 0);
}

// One gathered file: its disk path, its directory in the set, its name.
using Gathered = std::tuple<std::string, std::string, std::string>;

struct Flags {
    bool r = false, f = false;
};

struct Outcome {
    std::vector<Gathered> gathered;
    std::optional<std::int32_t> group;  // the group position -f chose
    std::string err;
    int exit_code = -1;  // -1: the gathering returned
};

class GatherDiskFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::write_set(gather_set(), dir.path());
        make_tree(dir.path());
        set = open_cabinet_set((dir.path() / "data1.hdr").string(), OpenMode::read_write,
                               std::nullopt);
    }

    Outcome gather(Flags flags, const std::optional<std::string>& cabinet_path,
                   const std::string& disk_text) {
        Options options;
        options.recurse = flags.r;
        options.groups_as_dirs = flags.f;
        Outcome outcome;
        const InDirectory inside(dir.path());
        ::testing::internal::CaptureStderr();
        try {
            for (const GatheredFile& file :
                 gather_disk_files(options, set, cabinet_path, disk_text))
                outcome.gathered.emplace_back(file.disk_path(), file.cab_directory, file.name);
        } catch (const ProgramExit& exit) {
            outcome.exit_code = exit.code;
        }
        outcome.err = ::testing::internal::GetCapturedStderr();
        if (auto position = options.group_position()) outcome.group = *position;
        return outcome;
    }

    TempDir dir;
    CabinetSet set;
};

struct Case {
    const char* what;
    Flags flags;
    std::optional<std::string> cabinet_path;
    std::string disk_text;
    std::vector<Gathered> gathered;
    std::optional<std::int32_t> group{};
};

const std::optional<std::string> none;

// The top level in directory order: letters in any case, '_' after them, '[' after
// every letter; the set's own files, the FIFO, the link to a directory and the dangling
// link are never gathered.
const std::vector<Gathered> TOP_LEVEL_TEXT = {{"link_file.txt", "", "link_file.txt"},
                                              {"README.txt", "", "README.txt"},
                                              {"top.txt", "", "top.txt"},
                                              {"xa.txt", "", "xa.txt"},
                                              {"X_Y.txt", "", "X_Y.txt"}};

std::vector<Gathered> in_directory(const std::string& disk, const std::string& cab) {
    return {{disk + "a.txt", cab, "a.txt"},
            {disk + "B.TXT", cab, "B.TXT"},
            {disk + "c.dll", cab, "c.dll"},
            {disk + "Same.txt", cab, "Same.txt"},
            {disk + "same.txt", cab, "same.txt"}};
}

std::vector<Gathered> operator+(std::vector<Gathered> a, const std::vector<Gathered>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(GatherDiskFiles, DiskTextsAndCabinetPaths) {
    const Case cases[] = {
        {"a mask at the top level", {}, none, "*.txt", TOP_LEVEL_TEXT},
        {"the empty text is the current directory", {}, none, "", TOP_LEVEL_TEXT},
        {"a mask in a directory, without -r",
         {},
         none,
         "in\\*.txt",
         {{"in\\a.txt", "", "a.txt"},
          {"in\\B.TXT", "", "B.TXT"},
          {"in\\Same.txt", "", "Same.txt"},
          {"in\\same.txt", "", "same.txt"}}},
        {"a mask with -r: only the subdirectories go into the set, below the cabinet path",
         {.r = true},
         "dest\\",
         "in\\*.txt",
         {{"in\\a.txt", "dest", "a.txt"},
          {"in\\B.TXT", "dest", "B.TXT"},
          {"in\\Same.txt", "dest", "Same.txt"},
          {"in\\same.txt", "dest", "same.txt"},
          {"in\\sub\\d.txt", "dest\\sub", "d.txt"},
          {"in\\sub\\readme.txt", "dest\\sub", "readme.txt"}}},
        {"a directory without -r", {}, none, "in", in_directory("in\\", "")},
        {"a directory with its separator", {}, none, "in\\", in_directory("in\\", "")},
        {"a directory with -r: its own name goes into the set",
         {.r = true},
         none,
         "in",
         in_directory("in\\", "in") +
             std::vector<Gathered>{{"in\\sub\\d.txt", "in\\sub", "d.txt"},
                                   {"in\\sub\\readme.txt", "in\\sub", "readme.txt"}}},
        {"a directory with -r, its separator and a cabinet path",
         {.r = true},
         "dest",
         "in\\",
         in_directory("in\\", "dest\\in") +
             std::vector<Gathered>{{"in\\sub\\d.txt", "dest\\in\\sub", "d.txt"},
                                   {"in\\sub\\readme.txt", "dest\\in\\sub", "readme.txt"}}},
        {"a single file in another letter case",
         {},
         none,
         "readme.TXT",
         {{"README.txt", "", "README.txt"}}},
        {"a single file with -r, in every directory, never through the link",
         {.r = true},
         none,
         "readme.TXT",
         {{"in\\sub\\readme.txt", "in\\sub", "readme.txt"}, {"README.txt", "", "README.txt"}}},
        {"a single file in a directory",
         {},
         "dest\\",
         "in\\sub\\D.TXT",
         {{"in\\sub\\d.txt", "dest", "d.txt"}}},
        {"-f: the group heads the cabinet path and the disk text stays whole",
         {.f = true},
         "[TARGETDIR]\\docs\\",
         "in\\*.dll",
         {{"in\\c.dll", "docs", "c.dll"}},
         TARGETDIR},
        {"-f: a group alone as the cabinet path",
         {.f = true},
         "<targetdir>",
         "top.txt",
         {{"top.txt", "", "top.txt"}},
         TARGETDIR},
        {"-f: the group heads the disk text, which then starts in its directory",
         {.r = true, .f = true},
         none,
         "[TARGETDIR]",
         {{"[TARGETDIR]\\deep\\y.txt", "deep", "y.txt"}, {"[TARGETDIR]\\x.txt", "", "x.txt"}},
         TARGETDIR},
        {"-f: a cabinet path that names no group leaves the group to the disk text",
         {.f = true},
         "help",
         "<TARGETDIR>\\X.TXT",
         {{"[TARGETDIR]\\x.txt", "help", "x.txt"}},
         TARGETDIR},
        {"-f: a directory named like a group",
         {.f = true},
         none,
         "Docs\\",
         {{"Docs\\guide.txt", "", "guide.txt"}},
         DOCS},
        // A text that is neither a mask nor ends with a separator is looked for with '<' and
        // '>' turned into '[' and ']', and goes on so.
        {"a file text with angle brackets",
         {},
         none,
         "upd\\<n>.txt",
         {{"upd\\[n].txt", "", "[n].txt"}}},
        {"a directory text with angle brackets",
         {},
         none,
         "upd\\<Dir>",
         {{"upd\\[Dir]\\z.txt", "", "z.txt"}}},
        {"a mask with angle brackets stays as typed",
         {},
         none,
         "upd\\<Dir>\\*.txt",
         {{"upd\\<Dir>\\m.txt", "", "m.txt"}}},
        {"a directory text with its separator stays as typed",
         {},
         none,
         "upd\\<Dir>\\",
         {{"upd\\<Dir>\\m.txt", "", "m.txt"}}},
        {"a link the user names is followed", {}, none, "link_dir", in_directory("link_dir\\", "")},
        {"without -f a group name is only a directory",
         {},
         "[TARGETDIR]",
         "Docs",
         {{"Docs\\guide.txt", "[TARGETDIR]", "guide.txt"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome outcome = gather(c.flags, c.cabinet_path, c.disk_text);
        EXPECT_EQ(outcome.exit_code, -1) << outcome.err;
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(outcome.gathered, c.gathered);
        EXPECT_EQ(outcome.group, c.group);
    }
}

TEST_F(GatherDiskFiles, NothingGatheredEndsWithExitCodeZero) {
    for (const std::string text :
         {"data1.*", "alias.txt", "*.none", "missing\\*.txt", "missing\\", "fifo.txt"}) {
        SCOPED_TRACE(text);
        const Outcome outcome = gather({.r = true}, none, text);
        EXPECT_EQ(outcome.exit_code, 0);
        EXPECT_EQ(outcome.err, NO_MATCH);
    }
}

// The set's own files are known as files, not by name: a link to the header in another
// directory is passed over too, and so is the set when it lies in a directory walked into.
TEST_F(GatherDiskFiles, TheSetsOwnFilesAreNeverGathered) {
    fs::create_directory(dir / "other");
    fs::create_symlink("../data1.hdr", dir / "other" / "copy.hdr");
    testing::write_file_bytes(dir / "other" / "keep.hdr", testing::text_bytes("kept"));
    const Outcome outcome = gather({.r = true}, none, "*.hdr");
    EXPECT_EQ(outcome.gathered, (std::vector<Gathered>{{"other\\keep.hdr", "other", "keep.hdr"}}));
}

}  // namespace
}  // namespace is6cab
