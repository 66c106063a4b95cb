// Where e and x put the files: the options -r and -f, the operands, the directories they
// create, and the progress lines in native form.

#include "extract/extract_support.hpp"
#include "support/native_path.hpp"

namespace is6cab::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// One command line and the files it must produce. The test derives the expected progress text, the
// file contents and the complete list of files on disk from the files member alone.
struct PathCase {
    std::string name;
    std::vector<std::string> words;
    // The files written, in the order of the progress lines, with the index of their entry.
    std::vector<std::pair<std::string, std::size_t>> files;
};

void PrintTo(const PathCase& c, std::ostream* os) {
    *os << c.name;
}

// Only entry 0 lies in a directory, bin, so it is the only one whose path differs between e and x.
// The three entries use three storage kinds, so comparing their contents covers each kind.
SetSpec grouped_set() {
    SetSpec set;
    set.directories = {"", "bin"};
    set.files = {text_file("a.dll", "the library", Storage::compressed, 1),
                 text_file("x<y>.txt", "a '<' of the name stays", Storage::plain),
                 text_file("readme.txt", "read me", Storage::scrambled)};
    // Both ends of a range are inclusive: entries 0 and 1 belong to the first group, entry 2 alone
    // to Docs.
    set.groups = {{.name = "<TARGETDIR>", .first_file = 0, .last_file = 1},
                  {.name = "Docs", .first_file = 2, .last_file = 2}};
    return set;
}

class ExtractPaths : public ::testing::TestWithParam<PathCase> {};

TEST_P(ExtractPaths, WritesEachFileToItsPathAndReportsIt) {
    const PathCase& c = GetParam();
    TempDir dir;
    const SetSpec desc = grouped_set();
    const BuiltSet built = write_set(desc, dir.path());

    const ToolResult result = run_tool(c.words, dir.path());
    std::string progress;
    // Starts from the files of the set itself, which lie in the same directory. The loop adds the
    // outputs, and the final comparison then fails on any file that is missing or was not asked
    // for.
    std::set<std::string> expected = set_files(built, dir.path());
    for (const auto& [path, index] : c.files) {
        progress += path + "\n";
        expected.insert(path);
        // The contents are looked up by entry index because the output name may be unrelated to
        // the entry: copy.bin must hold the data of entry 1, x<y>.txt.
        EXPECT_EQ(read_file_bytes(dir / path), desc.files[index].data) << path;
    }
    EXPECT_EQ(result.out, native_path(progress));
    EXPECT_EQ(result.err, native_path(BANNER));
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(files_below(dir.path()), expected);
}

// Shared by the cases that write everything to out/. This list and the next differ only in entry
// 0, which loses or keeps its bin directory.
const std::vector<std::pair<std::string, std::size_t>> ALL_FLAT = {
    {"out/a.dll", 0}, {"out/x<y>.txt", 1}, {"out/readme.txt", 2}};
const std::vector<std::pair<std::string, std::size_t>> ALL_RECURSED = {
    {"out/bin/a.dll", 0}, {"out/x<y>.txt", 1}, {"out/readme.txt", 2}};

// The group comes before the set's directory, as in out/[TARGETDIR]/bin/a.dll, and a mask names
// the group in its bracketed form. An operand ending in a slash is a directory; without the slash,
// and with a single file selected, it is the output file's own path. A.DLL selecting a.dll shows
// that masks ignore case.
INSTANTIATE_TEST_SUITE_P(
    Operands, ExtractPaths,
    ::testing::Values(
        PathCase{"ExtractFlat", {"e", "data1.hdr", "*", "out/"}, ALL_FLAT},
        PathCase{"ExtractWithDirectories", {"x", "data1.hdr", "*", "out/"}, ALL_RECURSED},
        PathCase{"ExtractRecursing", {"e", "-r", "data1.hdr", "*", "out/"}, ALL_RECURSED},
        // The group "<TARGETDIR>" becomes the directory [TARGETDIR]; the file name keeps its '<'.
        PathCase{"GroupsAsDirectoriesWithX",
                 {"x", "-f", "data1.hdr", "*", "out/"},
                 {{"out/[TARGETDIR]/bin/a.dll", 0},
                  {"out/[TARGETDIR]/x<y>.txt", 1},
                  {"out/Docs/readme.txt", 2}}},
        PathCase{"GroupsAsDirectoriesWithE",
                 {"e", "-f", "data1.hdr", "*", "out/"},
                 {{"out/[TARGETDIR]/a.dll", 0},
                  {"out/[TARGETDIR]/x<y>.txt", 1},
                  {"out/Docs/readme.txt", 2}}},
        PathCase{"GroupNamedInTheSelection",
                 {"x", "-f", "data1.hdr", "[TARGETDIR]/*.dll", "out/"},
                 {{"out/[TARGETDIR]/bin/a.dll", 0}}},
        PathCase{"OneOperandWithE", {"e", "data1.hdr", "*.dll"}, {{"a.dll", 0}}},
        PathCase{"OneOperandWithX", {"x", "data1.hdr", "*.dll"}, {{"bin/a.dll", 0}}},
        PathCase{
            "NoOperand", {"e", "data1.hdr"}, {{"a.dll", 0}, {"x<y>.txt", 1}, {"readme.txt", 2}}},
        PathCase{"IndexIntoDirectory", {"e", "data1.hdr", "0", "out/"}, {{"out/a.dll", 0}}},
        PathCase{"IndexWithGroupAndDirectory",
                 {"x", "-f", "data1.hdr", "0", "out/"},
                 {{"out/[TARGETDIR]/bin/a.dll", 0}}},
        PathCase{"IndexToFilePath", {"e", "data1.hdr", "1", "copy.bin"}, {{"copy.bin", 1}}},
        PathCase{"IndexToFileInNewDirectories",
                 {"e", "data1.hdr", "2", "deep/er/copy.txt"},
                 {{"deep/er/copy.txt", 2}}},
        PathCase{"MaskWithoutWildcardToFilePath",
                 {"e", "data1.hdr", "A.DLL", "one.bin"},
                 {{"one.bin", 0}}}),
    [](const auto& info) { return info.param.name; });

// A set directory name with a trailing backslash makes a path whose directory exists once
// its parent is made; that is no failure. (A directory named "." is an unsafe name.)
TEST(ExtractDirectories, DirectoryThatExistsOnceItsParentIsMadeIsUsed) {
    for (const std::string directory : {"bin\\"}) {
        TempDir dir;
        SetSpec desc;
        desc.directories = {"", directory};
        desc.files = {text_file("a.dll", "the library", Storage::compressed, 1)};
        write_set(desc, dir.path());

        const std::string path = "out/bin//a.dll";
        const ToolResult result = run_tool({"x", "data1.hdr", "*", "out/"}, dir.path());
        EXPECT_EQ(result.out, native_path(path) + "\n") << directory;
        EXPECT_EQ(result.err, native_path(BANNER)) << directory;
        EXPECT_EQ(result.exit_code, 0) << directory;
        EXPECT_EQ(read_file_bytes(dir / path), desc.files[0].data) << directory;
    }
}

TEST(ExtractDirectories, DirectoryPartThatIsAFileEndsTheRun) {
    struct Case {
        std::string command;
        std::string directory;  // the one that cannot be made: the file on the way
    };
    // With x the full directory is out/bin, yet the message names out, the first part that cannot
    // be made. So both commands expect the same text.
    for (const Case& c : {Case{"e", "out"}, Case{"x", "out"}}) {
        TempDir dir;
        SetSpec desc;
        desc.directories = {"", "bin"};
        // Two files show that the run stops: going on to b.dll would add a second message or a
        // progress line, and both streams are compared whole.
        desc.files = {text_file("a.dll", "the library", Storage::compressed, 1),
                      text_file("b.dll", "never reached", Storage::compressed, 1)};
        write_set(desc, dir.path());
        write_file_bytes(dir / "out", text_bytes("a file where a directory should be"));

        const ToolResult result = run_tool({c.command, "data1.hdr", "*", "out/"}, dir.path());
        EXPECT_EQ(result.out, native_path("")) << c.command;
        EXPECT_EQ(result.err,
                  native_path(BANNER + "Can not create directory " + c.directory + "\n"))
            << c.command;
        EXPECT_EQ(result.exit_code, 9) << c.command;
        // The file in the way must be neither removed nor overwritten.
        EXPECT_EQ(read_file_text(dir / "out"), "a file where a directory should be");
    }
}

}  // namespace
}  // namespace is6cab::testing
