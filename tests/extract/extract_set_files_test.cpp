// Extraction never writes over the set it reads: an output that is the set's header or one of
// its volumes, by whatever name, is skipped with a warning, and the run ends with exit code 1.

#include "extract/extract_support.hpp"
#include "support/native_path.hpp"

namespace is6cab::testing {
namespace {

namespace fs = std::filesystem;

// Runs the tool on a freshly built set with an output path, typed or made from the set's names,
// that leads to the header or a volume. Each case gives the set's contents, a step that prepares
// the directory, the command line and what the run must show. The test reads the header and
// volumes after that step and before the run, then checks both streams, the exit code, the same
// bytes again and the list of files on disk. The bytes show a write into the set, the list a stray
// or missing output.
enum class Before { nothing, link_to_volume, hard_link_in_destination, read_only_header };

// The table fills this by position, so a new field belongs at the end with a default, as quiet
// has, or the existing cases must change too.
struct SetFileCase {
    std::string name;
    bool names_like_the_set;  // the set holds files named data1.cab and data1.hdr
    Before before;
    std::vector<std::string> words;
    // A skipped file gets no line here, so this is empty when the run asks for nothing else.
    std::string out;
    // In the order of the warnings, and not normalised: ./data1.cab keeps its "./".
    std::vector<std::string> skipped;  // native paths
    // The symbolic link vol.lnk needs no entry: files_below resolves it to data1.cab, which the
    // set already accounts for. A hard link resolves to nothing else and is listed under its own
    // name.
    std::set<std::string> also_on_disk;
    bool quiet = false;  // -o: the banner without its title line
};

// GoogleTest finds this through the namespace of SetFileCase; without it a failure would print the
// raw bytes of the case.
void PrintTo(const SetFileCase& c, std::ostream* os) {
    *os << c.name;
}

SetSpec set_for(bool names_like_the_set) {
    SetSpec set;
    if (names_like_the_set) {
        set.files = {text_file("data1.cab", "not a volume"), text_file("data1.hdr", "not a header"),
                     text_file("readme.txt", "read me")};
    } else {
        set.files = {text_file("readme.txt", "read me"), text_file("good.txt", "good")};
    }
    return set;
}

class ExtractOverTheSet : public ::testing::TestWithParam<SetFileCase> {};

TEST_P(ExtractOverTheSet, SkipsTheSetsOwnFiles) {
    const SetFileCase& c = GetParam();
    TempDir dir;
    const BuiltSet built = write_set(set_for(c.names_like_the_set), dir.path());
    switch (c.before) {
        case Before::nothing:
            break;
        case Before::link_to_volume:
            // A relative target is resolved from the link's own directory, so this means the
            // data1.cab beside it.
            fs::create_symlink("data1.cab", dir / "vol.lnk");
            break;
        case Before::hard_link_in_destination:
            fs::create_directory(dir / "out");
            // This is the path x gives readme.txt under out/, so writing there would change the
            // volume's bytes through a second name.
            fs::create_hard_link(built.volumes[0], dir / "out/readme.txt");
            break;
        case Before::read_only_header:
            fs::permissions(built.header, fs::perms(0444));
            break;
    }
    // The header is images[0], so volume i is images[i + 1] in the comparison below.
    std::vector<std::vector<std::uint8_t>> images = {read_file_bytes(built.header)};
    for (const fs::path& volume : built.volumes) images.push_back(read_file_bytes(volume));

    const ToolResult result = run_tool(c.words, dir.path());
    std::string err = c.quiet ? BANNER_QUIET : BANNER;
    for (const std::string& path : c.skipped)
        err += "WARNING: file of the set skipped: " + path + "\n";
    EXPECT_EQ(result.out, native_path(c.out));
    EXPECT_EQ(result.err, native_path(err));
    // One skipped file is enough for 1, even when others were written, as good.txt is in the hard
    // link case.
    EXPECT_EQ(result.exit_code, 1);

    EXPECT_EQ(read_file_bytes(built.header), images[0]);
    for (std::size_t i = 0; i < built.volumes.size(); ++i)
        EXPECT_EQ(read_file_bytes(built.volumes[i]), images[i + 1]) << built.volumes[i];
    // Compared as a whole set, so one file too many fails the test just as one too few does.
    std::set<std::string> expected = set_files(built, dir.path());
    expected.insert(c.also_on_disk.begin(), c.also_on_disk.end());
    EXPECT_EQ(files_below(dir.path()), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, ExtractOverTheSet,
    ::testing::Values(SetFileCase{"HeaderNamedAsTheOutput",
                                  false,
                                  Before::nothing,
                                  {"e", "data1.hdr", "0", "data1.hdr"},
                                  "",
                                  {"data1.hdr"},
                                  {}},
                      // Not opened at all: a header the user cannot write is skipped the same way.
                      SetFileCase{"ReadOnlyHeaderNamedAsTheOutput",
                                  false,
                                  Before::read_only_header,
                                  {"e", "data1.hdr", "0", "data1.hdr"},
                                  "",
                                  {"data1.hdr"},
                                  {}},
                      SetFileCase{"VolumeNamedAnotherWay",
                                  false,
                                  Before::nothing,
                                  {"e", "data1.hdr", "1", "./data1.cab"},
                                  "",
                                  {"./data1.cab"},
                                  {}},
                      // The header redirect of words 5 and 6 turns the output into the header:
                      // the warning names the file that would have been opened.
                      SetFileCase{
                          "OutputRedirectedToTheHeader",
                          false,
                          Before::nothing,
                          {"e", "-r", "-d", "-v", "-o/x", "data1.hdr", "1", "-o/xQUELB/data1.hdr"},
                          "",
                          {"data1.hdr"},
                          {},
                          true},
                      SetFileCase{"LinkTheUserTypedToAVolume",
                                  false,
                                  Before::link_to_volume,
                                  {"e", "data1.hdr", "0", "vol.lnk"},
                                  "",
                                  {"vol.lnk"},
                                  {}},
                      SetFileCase{"SetHoldsFilesNamedLikeItsOwn",
                                  true,
                                  Before::nothing,
                                  {"e", "data1.hdr", "*"},
                                  "readme.txt\n",
                                  {"data1.cab", "data1.hdr"},
                                  {"readme.txt"}},
                      SetFileCase{"HardLinkToAVolumeInTheDestination",
                                  false,
                                  Before::hard_link_in_destination,
                                  {"x", "data1.hdr", "*", "out/"},
                                  "out/good.txt\n",
                                  {"out/readme.txt"},
                                  {"out/readme.txt", "out/good.txt"}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace is6cab::testing
