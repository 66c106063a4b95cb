// Names from the set that would lead outside the destination: the file is skipped with a
// warning, nothing is written outside, and the run goes on.

#include "extract/extract_support.hpp"
#include "support/native_path.hpp"

namespace is6cab::testing {
namespace {

namespace fs = std::filesystem;

// Extracts from two-file sets in which the first file gets a risky file name, directory or group
// and the second, good.txt, is harmless. The three builders below put the name in its place, and
// the table pairs each set with a command line. From the lists of skipped and written paths the
// test derives all it expects: both streams, the exit code and the files on disk. Some cases use
// the same names with commands that ignore them, and there the file must be written as usual, so a
// check that refuses too much fails as well.
struct UnsafeCase {
    std::string name;
    SetSpec set;  // its last file, good.txt, is always safe
    std::vector<std::string> words;
    std::vector<std::string> skipped;  // the paths warned about, in native form
    std::vector<std::string> written;  // the files written, below the run's directory
};

// Keeps failure messages to the case's name, where GoogleTest would otherwise dump the bytes of
// the whole struct.
void PrintTo(const UnsafeCase& c, std::ostream* os) {
    *os << c.name;
}

// The risky file comes first, at index 0, so that good.txt appearing after it shows the run went
// on. A command that asks for index 0 alone never reaches good.txt.
SetSpec with_file_name(const std::string& name) {
    SetSpec set;
    set.files = {text_file(name, "evil"), text_file("good.txt", "good")};
    return set;
}

SetSpec with_directory(const std::string& directory) {
    SetSpec set;
    set.directories = {"", directory};
    set.files = {text_file("f.txt", "evil", Storage::compressed, 1), text_file("good.txt", "good")};
    return set;
}

// Both ends of a group's range are included, so each group here holds exactly one file. Under -f
// the group's name becomes a directory: good.txt goes to out/Good/good.txt.
SetSpec with_group(const std::string& group) {
    SetSpec set;
    set.files = {text_file("g.txt", "evil"), text_file("good.txt", "good")};
    set.groups = {{.name = group, .first_file = 0, .last_file = 0},
                  {.name = "Good", .first_file = 1, .last_file = 1}};
    return set;
}

class ExtractUnsafe : public ::testing::TestWithParam<UnsafeCase> {};

TEST_P(ExtractUnsafe, SkipsTheFileAndWritesNothingOutside) {
    const UnsafeCase& c = GetParam();
    // The run works one level down, so a path that climbs out still lands in the temporary
    // directory, where the listing sees it.
    TempDir dir;
    // For example, out/../evil.txt would land in work/evil.txt and ../evil.txt beside work; a
    // listing of dir shows both.
    const fs::path work = dir / "work";
    fs::create_directory(work);
    const BuiltSet built = write_set(c.set, work);

    const ToolResult result = run_tool(c.words, work);
    // This is the full banner, so a case that passes -o would need BANNER_QUIET here.
    std::string out, err = BANNER;
    for (const std::string& path : c.skipped)
        err += "WARNING: unsafe path skipped: " + native_path(path) + "\n";
    // Taken relative to dir and not to work, so the set's names start with work/ like the entries
    // added below.
    std::set<std::string> expected = set_files(built, dir.path());
    // Each written path counts twice, as a line on standard output and as a file on disk. The
    // lines are compared as one string, so the list must follow the order of extraction.
    for (const std::string& path : c.written) {
        out += native_path(path) + "\n";
        expected.insert("work/" + path);
    }
    EXPECT_EQ(result.out, native_path(out));
    EXPECT_EQ(result.err, native_path(err));
    // The cases where the risky name goes unused expect 0, which shows that its mere presence in
    // the set is no reason for a warning.
    EXPECT_EQ(result.exit_code, c.skipped.empty() ? 0 : 1);
    // Equality also rules out a skipped file written under some other name inside the destination.
    EXPECT_EQ(files_below(dir.path()), expected);
}

// The cases run from file names through directories to groups. Here e uses the file name alone, x
// adds the directory, and -f puts the group in its place. Warned paths are expected as joined, not
// simplified: sub/../../evil.txt shows as out/sub/../../evil.txt. The drive cases have no platform
// condition, so C: must be refused on systems without drives too. The lambda turns each name into
// part of a test name, so names must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Names, ExtractUnsafe,
    ::testing::Values(UnsafeCase{"FileNameClimbsOut",
                                 with_file_name("..\\evil.txt"),
                                 {"e", "data1.hdr", "*", "out/"},
                                 {"out/../evil.txt"},
                                 {"out/good.txt"}},
                      UnsafeCase{"FileNameClimbsOutOfTheCurrentDirectory",
                                 with_file_name("..\\evil.txt"),
                                 {"e", "data1.hdr"},
                                 {"../evil.txt"},
                                 {"good.txt"}},
                      UnsafeCase{"FileNameClimbsOutWithSlashes",
                                 with_file_name("sub/../../evil.txt"),
                                 {"e", "data1.hdr", "*", "out/"},
                                 {"out/sub/../../evil.txt"},
                                 {"out/good.txt"}},
                      UnsafeCase{"FileNameWithDrive",
                                 with_file_name("C:evil.txt"),
                                 {"e", "data1.hdr", "*", "out/"},
                                 {"out/C:evil.txt"},
                                 {"out/good.txt"}},
                      UnsafeCase{"FileNameByIndex",
                                 with_file_name("..\\evil.txt"),
                                 {"e", "data1.hdr", "0", "out/"},
                                 {"out/../evil.txt"},
                                 {}},
                      // The user names the path: nothing of the set's name is used.
                      UnsafeCase{"FileNameByIndexToNamedPath",
                                 with_file_name("..\\evil.txt"),
                                 {"e", "data1.hdr", "0", "named.txt"},
                                 {},
                                 {"named.txt"}},
                      UnsafeCase{"DirectoryClimbsOut",
                                 with_directory("..\\up"),
                                 {"x", "data1.hdr", "*", "out/"},
                                 {"out/../up/f.txt"},
                                 {"out/good.txt"}},
                      // Without -r the directory name is not used.
                      UnsafeCase{"DirectoryUnusedByE",
                                 with_directory("..\\up"),
                                 {"e", "data1.hdr", "*", "out/"},
                                 {},
                                 {"out/f.txt", "out/good.txt"}},
                      UnsafeCase{"GroupFromTheRoot",
                                 with_group("\\abs"),
                                 {"e", "-f", "data1.hdr", "*", "out/"},
                                 {"out//abs/g.txt"},
                                 {"out/Good/good.txt"}},
                      UnsafeCase{"GroupWithDrive",
                                 with_group("C:x"),
                                 {"x", "-f", "data1.hdr", "*", "out/"},
                                 {"out/C:x/g.txt"},
                                 {"out/Good/good.txt"}},
                      // The warning shows the path before '<' and '>' become '[' and ']'.
                      UnsafeCase{"GroupClimbsOutKeepsItsAngleBrackets",
                                 with_group("<TARGETDIR>\\..\\.."),
                                 {"e", "-f", "data1.hdr", "*", "out/"},
                                 {"out/<TARGETDIR>/../../g.txt"},
                                 {"out/Good/good.txt"}},
                      UnsafeCase{"GroupUnusedWithoutF",
                                 with_group("\\abs"),
                                 {"e", "data1.hdr", "*", "out/"},
                                 {},
                                 {"out/g.txt", "out/good.txt"}}),
    [](const auto& info) { return info.param.name; });

// Names that name no file of their own: the file name empty, ".", or ending with a
// separator, or a "." among the directories. Each is skipped as an unsafe name, and the files
// after it are still written.
INSTANTIATE_TEST_SUITE_P(NoNames, ExtractUnsafe,
                         ::testing::Values(UnsafeCase{"FileNamedDot",
                                                      with_file_name("."),
                                                      {"e", "data1.hdr", "*", "out/"},
                                                      {"out/."},
                                                      {"out/good.txt"}},
                                           UnsafeCase{"FileNamedDotInTheCurrentDirectory",
                                                      with_file_name("."),
                                                      {"x", "data1.hdr"},
                                                      {"."},
                                                      {"good.txt"}},
                                           UnsafeCase{"EmptyFileName",
                                                      with_file_name(""),
                                                      {"e", "data1.hdr", "*", "out/"},
                                                      {"out/"},
                                                      {"out/good.txt"}},
                                           UnsafeCase{"EmptyFileNameByIndex",
                                                      with_file_name(""),
                                                      {"e", "data1.hdr", "0", "out/"},
                                                      {"out/"},
                                                      {}},
                                           UnsafeCase{"FileNameEndsWithDot",
                                                      with_file_name("sub\\."),
                                                      {"e", "data1.hdr", "*", "out/"},
                                                      {"out/sub/."},
                                                      {"out/good.txt"}},
                                           UnsafeCase{"FileNameEndsWithASeparator",
                                                      with_file_name("sub/"),
                                                      {"e", "data1.hdr", "*", "out/"},
                                                      {"out/sub/"},
                                                      {"out/good.txt"}},
                                           UnsafeCase{"FileNameWithADotDirectory",
                                                      with_file_name(".\\f.txt"),
                                                      {"e", "data1.hdr", "*", "out/"},
                                                      {"out/./f.txt"},
                                                      {"out/good.txt"}},
                                           UnsafeCase{"DirectoryIsDot",
                                                      with_directory("."),
                                                      {"x", "data1.hdr", "*", "out/"},
                                                      {"out/./f.txt"},
                                                      {"out/good.txt"}},
                                           UnsafeCase{"DirectoryWithADotComponent",
                                                      with_directory("a\\.\\b"),
                                                      {"x", "data1.hdr", "*", "out/"},
                                                      {"out/a/./b/f.txt"},
                                                      {"out/good.txt"}},
                                           UnsafeCase{"DirectoryEndsWithDot",
                                                      with_directory("a\\."),
                                                      {"x", "data1.hdr", "*", "out/"},
                                                      {"out/a/./f.txt"},
                                                      {"out/good.txt"}},
                                           UnsafeCase{"GroupIsDot",
                                                      with_group("."),
                                                      {"x", "-f", "data1.hdr", "*", "out/"},
                                                      {"out/./g.txt"},
                                                      {"out/Good/good.txt"}}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace is6cab::testing
