// One run of x opens its files one after the other and reaches each file's directory from
// the one the file before it went into when it can: every file must still land where the set
// names it, through the directories it names and no others, with the same messages.

#include <map>

#include "extract/extract_support.hpp"
#include "support/native_path.hpp"

namespace is6cab::testing {
namespace {

namespace fs = std::filesystem;

struct ReuseCase {
    std::string name;
    std::vector<std::string> directories;                      // the set's directory table
    std::vector<std::pair<std::uint16_t, std::string>> files;  // directory index and name
    // Links made below the run's directory before the run, each to the directory outside/.
    std::vector<std::string> links;
    std::string out;
    std::string err;  // after the banner
    int exit_code = 0;
    // Every file the run leaves below out/, with the index of the entry written there.
    std::map<std::string, std::size_t> written;
    // Files that stand below the run's directory before the run.
    std::vector<std::string> existing = {};
};

void PrintTo(const ReuseCase& c, std::ostream* os) {
    *os << c.name;
}

std::string text_of(std::size_t index) {
    return "the bytes of entry " + std::to_string(index);
}

class ExtractDirectoryReuse : public ::testing::TestWithParam<ReuseCase> {};

TEST_P(ExtractDirectoryReuse, EachFileLandsWhereTheSetNamesIt) {
    const ReuseCase& c = GetParam();
    TempDir dir;
    const fs::path work = dir / "work";
    const fs::path outside = dir / "outside";
    fs::create_directories(work);
    fs::create_directories(outside);
    SetSpec desc;
    desc.directories = c.directories;
    for (std::size_t i = 0; i < c.files.size(); ++i) {
        const auto& [directory, name] = c.files[i];
        // Plain and compressed in turn: both ways of writing open their file alike.
        desc.files.push_back(
            text_file(name, text_of(i), i % 2 ? Storage::plain : Storage::compressed, directory));
    }
    write_set(desc, work);
    for (const std::string& link : c.links) {
        fs::create_directories((work / link).parent_path());
        fs::create_directory_symlink(outside, work / link);
    }
    for (const std::string& file : c.existing) {
        fs::create_directories((work / file).parent_path());
        write_file_bytes(work / file, text_bytes("an old file, longer than what replaces it"));
    }

    const ToolResult result = run_tool({"x", "data1.hdr", "*", "out/"}, work);
    EXPECT_EQ(result.out, native_path(c.out));
    EXPECT_EQ(result.err, native_path(BANNER + c.err));
    EXPECT_EQ(result.exit_code, c.exit_code);
    std::set<std::string> expected;
    for (const auto& [path, index] : c.written) {
        expected.insert(path);
        EXPECT_EQ(read_file_text(work / "out" / path), text_of(index)) << path;
    }
    if (fs::exists(work / "out")) {
        EXPECT_EQ(files_below(work / "out"), expected);
    } else {
        EXPECT_TRUE(expected.empty());
    }
    EXPECT_TRUE(fs::is_empty(outside));
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, ExtractDirectoryReuse,
    ::testing::Values(
        ReuseCase{"SameDirectoryThenAnotherAndBack",
                  {"", "bin", "doc"},
                  {{1, "a"}, {1, "b"}, {2, "c"}, {1, "d"}, {0, "e"}, {1, "f"}, {2, "g"}},
                  {},
                  "out/bin/a\nout/bin/b\nout/doc/c\nout/bin/d\nout/e\nout/bin/f\nout/doc/g\n",
                  "",
                  0,
                  {{"bin/a", 0},
                   {"bin/b", 1},
                   {"doc/c", 2},
                   {"bin/d", 3},
                   {"e", 4},
                   {"bin/f", 5},
                   {"doc/g", 6}}},
        // "lib\ab" begins with the text "lib\a", and "lib2" with "lib", but neither lies in it.
        ReuseCase{"NamesThatDifferAfterACommonPrefix",
                  {"lib\\a", "lib\\ab", "lib\\a\\b", "lib", "lib2", "li"},
                  {{0, "1"}, {1, "2"}, {2, "3"}, {3, "4"}, {4, "5"}, {0, "6"}, {5, "7"}},
                  {},
                  "out/lib/a/1\nout/lib/ab/2\nout/lib/a/b/3\nout/lib/4\nout/lib2/5\nout/lib/a/6\n"
                  "out/li/7\n",
                  "",
                  0,
                  {{"lib/a/1", 0},
                   {"lib/ab/2", 1},
                   {"lib/a/b/3", 2},
                   {"lib/4", 3},
                   {"lib2/5", 4},
                   {"lib/a/6", 5},
                   {"li/7", 6}}},
        // "<A>" and "[A]" are one directory on disk; the file names keep their own '<' '>'.
        ReuseCase{"AnglesBecomeBracketsInTheDirectories",
                  {"<A>", "[A]", "<A>\\<B>"},
                  {{0, "x<1>.txt"}, {1, "y.txt"}, {2, "z.txt"}, {0, "w>.txt"}},
                  {},
                  "out/[A]/x<1>.txt\nout/[A]/y.txt\nout/[A]/[B]/z.txt\nout/[A]/w>.txt\n",
                  "",
                  0,
                  {{"[A]/x<1>.txt", 0}, {"[A]/y.txt", 1}, {"[A]/[B]/z.txt", 2}, {"[A]/w>.txt", 3}}},
        ReuseCase{"DirectoriesMadeByAnEarlierFile",
                  {"a\\b\\c", "a", "a\\b", "a\\b\\c\\d"},
                  {{0, "1"}, {1, "2"}, {2, "3"}, {3, "4"}, {1, "5"}, {0, "6"}},
                  {},
                  "out/a/b/c/1\nout/a/2\nout/a/b/3\nout/a/b/c/d/4\nout/a/5\nout/a/b/c/6\n",
                  "",
                  0,
                  {{"a/b/c/1", 0},
                   {"a/2", 1},
                   {"a/b/3", 2},
                   {"a/b/c/d/4", 3},
                   {"a/5", 4},
                   {"a/b/c/6", 5}}},
        // A '/' of a directory name is a separator as '\' is; one in a file name leads into
        // a directory that is there, made by an earlier file.
        ReuseCase{"BackslashAndSlash",
                  {"a\\b", "a/b", "a"},
                  {{0, "1"}, {1, "2"}, {2, "b/3"}, {2, "4"}},
                  {},
                  "out/a/b/1\nout/a/b/2\nout/a/b/3\nout/a/4\n",
                  "",
                  0,
                  {{"a/b/1", 0}, {"a/b/2", 1}, {"a/b/3", 2}, {"a/4", 3}}},
        ReuseCase{"SlashInAFileNameIntoADirectoryThatWasThere",
                  {"a", "a\\b"},
                  {{0, "b/1"}, {0, "2"}, {1, "3"}},
                  {},
                  "out/a/b/1\nout/a/2\nout/a/b/3\n",
                  "",
                  0,
                  {{"a/b/1", 0}, {"a/2", 1}, {"a/b/3", 2}},
                  {"out/a/b/1"}},
        // ... but no directory is made for it.
        ReuseCase{"SlashInAFileNameIntoAMissingDirectory",
                  {"a\\b", "a"},
                  {{0, "1"}, {1, "c/2"}, {1, "3"}},
                  {},
                  "out/a/b/1\n",
                  "\nCould not open " + native_path("out/a/c/2") + "\n",
                  2,
                  {{"a/b/1", 0}}},
        ReuseCase{"FileWhereAnEarlierFileMadeADirectory",
                  {"a\\b", "a"},
                  {{0, "1"}, {1, "b"}, {1, "2"}},
                  {},
                  "out/a/b/1\n",
                  "\nCould not open " + native_path("out/a/b") + "\n",
                  2,
                  {{"a/b/1", 0}}},
        // Going on from a directory the last file went into still refuses a link below it.
        ReuseCase{"LinkBelowTheLastDirectory",
                  {"bin", "bin\\lnk", "bin\\lnk\\deeper"},
                  {{0, "1"}, {1, "2"}, {2, "3"}, {0, "4"}},
                  {"out/bin/lnk"},
                  "out/bin/1\nout/bin/4\n",
                  "WARNING: unsafe path skipped: out/bin/lnk/2\n"
                  "WARNING: unsafe path skipped: out/bin/lnk/deeper/3\n",
                  1,
                  {{"bin/1", 0}, {"bin/4", 3}}},
        // More directories in turn than the run keeps open, and back.
        ReuseCase{"MoreDirectoriesThanAreKept",
                  {"d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d8", "d9"},
                  {{0, "1"},
                   {1, "2"},
                   {2, "3"},
                   {3, "4"},
                   {4, "5"},
                   {5, "6"},
                   {6, "7"},
                   {7, "8"},
                   {8, "9"},
                   {9, "10"},
                   {9, "11"},
                   {0, "12"},
                   {8, "13"},
                   {1, "14"}},
                  {},
                  "out/d0/1\nout/d1/2\nout/d2/3\nout/d3/4\nout/d4/5\nout/d5/6\nout/d6/7\n"
                  "out/d7/8\nout/d8/9\nout/d9/10\nout/d9/11\nout/d0/12\nout/d8/13\nout/d1/14\n",
                  "",
                  0,
                  {{"d0/1", 0},
                   {"d1/2", 1},
                   {"d2/3", 2},
                   {"d3/4", 3},
                   {"d4/5", 4},
                   {"d5/6", 5},
                   {"d6/7", 6},
                   {"d7/8", 7},
                   {"d8/9", 8},
                   {"d9/10", 9},
                   {"d9/11", 10},
                   {"d0/12", 11},
                   {"d8/13", 12},
                   {"d1/14", 13}}},
        // Several directories on the way were entered before; the walk goes on from the
        // deepest of them.
        ReuseCase{"DeepestDirectoryOnTheWay",
                  {"a", "a\\b\\c", "a\\b", "a\\b\\c\\x", "a\\b\\y"},
                  {{0, "1"}, {1, "2"}, {2, "3"}, {3, "4"}, {4, "5"}, {1, "6"}},
                  {},
                  "out/a/1\nout/a/b/c/2\nout/a/b/3\nout/a/b/c/x/4\nout/a/b/y/5\nout/a/b/c/6\n",
                  "",
                  0,
                  {{"a/1", 0},
                   {"a/b/c/2", 1},
                   {"a/b/3", 2},
                   {"a/b/c/x/4", 3},
                   {"a/b/y/5", 4},
                   {"a/b/c/6", 5}}},
        // New files and files from an earlier run in turn: each is written whole.
        ReuseCase{"NewAndExistingFilesInTurn",
                  {"", "bin"},
                  {{1, "1"}, {1, "2"}, {1, "3"}, {1, "4"}, {0, "5"}, {0, "6"}},
                  {},
                  "out/bin/1\nout/bin/2\nout/bin/3\nout/bin/4\nout/5\nout/6\n",
                  "",
                  0,
                  {{"bin/1", 0}, {"bin/2", 1}, {"bin/3", 2}, {"bin/4", 3}, {"5", 4}, {"6", 5}},
                  {"out/bin/2", "out/bin/3", "out/6"}},
        // A walk that met a link leads nowhere, and the next file walks again.
        ReuseCase{"LinkMetTwice",
                  {"x", "sub"},
                  {{0, "1"}, {1, "2"}, {1, "3"}, {0, "4"}},
                  {"out/sub"},
                  "out/x/1\nout/x/4\n",
                  "WARNING: unsafe path skipped: out/sub/2\n"
                  "WARNING: unsafe path skipped: out/sub/3\n",
                  1,
                  {{"x/1", 0}, {"x/4", 3}}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace is6cab::testing
