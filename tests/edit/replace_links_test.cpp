// What stands on disk where `r` reads: the part of a disk path that comes from the set never
// goes through a symbolic link nor ends at a FIFO, so nothing elsewhere is read into the set;
// what the user typed is followed, links and all.

#include <sys/stat.h>

#include "edit/edit_support.hpp"

namespace is6cab::testing {
namespace {

namespace fs = std::filesystem;

// readme.txt and good.txt at the top, guide.txt in docs, and docs\x.txt, a top-level file
// whose name holds a separator: with -r, guide.txt and x.txt both lie in in/docs.
SetSpec read_set() {
    SetSpec set;
    set.directories = {"", "docs"};
    set.files = {text_file("readme.txt", "old readme"),
                 text_file("guide.txt", "old guide", Storage::compressed, 1),
                 text_file("docs\\x.txt", "old x"), text_file("good.txt", "old good")};
    return set;
}

const Bytes README = text_lines("new readme", 20), GUIDE = text_lines("new guide", 20),
            X = text_lines("new x", 20), GOOD = text_lines("new good", 20),
            VICTIM = text_lines("victim", 20);

// The run's directory, work/, with the set and in/ holding the new bytes of every file (with
// the directories of -r and without), and beside it outside/, with files that must never be
// read into the set.
struct Scene {
    Scene() {
        fs::create_directories(in / "docs");
        write_file_bytes(in / "readme.txt", README);
        write_file_bytes(in / "guide.txt", GUIDE);
        write_file_bytes(in / "docs/guide.txt", GUIDE);
        write_file_bytes(in / "docs/x.txt", X);
        write_file_bytes(in / "good.txt", GOOD);
        fs::create_directories(outside / "dir");
        write_file_bytes(outside / "victim.txt", VICTIM);
        write_file_bytes(outside / "dir/guide.txt", VICTIM);
        write_file_bytes(outside / "dir/x.txt", VICTIM);
        built = write_set(read_set(), work);
    }
    TempDir dir;
    fs::path outside = dir / "outside";
    fs::path work = dir / "work";
    fs::path in = work / "in";
    BuiltSet built;
};

enum class Standing {
    link_to_file_outside,
    link_to_directory_outside,
    fifo,
    hard_link_to_a_volume,
    typed_link_to_directory,  // in/ itself, moved outside
};

struct ReadCase {
    std::string name;
    Standing standing;
    std::string at;  // below work/in/
    std::vector<std::string> words;
    std::string out;
    std::string err;  // after the banner
    std::map<std::uint32_t, Bytes> replaced;
};

void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

void put_in_place(Standing standing, const Scene& scene, const fs::path& at) {
    if (standing != Standing::typed_link_to_directory) fs::remove_all(at);
    switch (standing) {
        case Standing::link_to_file_outside:
            fs::create_symlink(scene.outside / "victim.txt", at);
            break;
        case Standing::link_to_directory_outside:
            fs::create_directory_symlink(scene.outside / "dir", at);
            break;
        case Standing::fifo:
            ASSERT_EQ(::mkfifo(at.c_str(), 0666), 0);
            break;
        case Standing::hard_link_to_a_volume:
            fs::create_hard_link(scene.work / "data1.cab", at);
            break;
        case Standing::typed_link_to_directory:
            fs::rename(scene.in, scene.outside / "in");
            fs::create_directory_symlink(scene.outside / "in", scene.in);
            break;
    }
}

class ReplaceFromWhatStands : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReplaceFromWhatStands, ReadsNothingThroughALinkFromTheSet) {
    const ReadCase& c = GetParam();
    const Scene scene;
    put_in_place(c.standing, scene, scene.in / c.at);

    const ToolResult result = run_tool(c.words, scene.work);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, BANNER + c.err);
    EXPECT_EQ(result.exit_code, c.err.empty() ? 0 : 1);
    const ReadBackSet after = read_back_set(scene.work);
    const SetSpec built = read_set();
    for (std::uint32_t i = 0; i < built.files.size(); ++i) {
        const auto replaced = c.replaced.find(i);
        EXPECT_EQ(after.files[i].data,
                  replaced == c.replaced.end() ? built.files[i].data : replaced->second)
            << built.files[i].name;
    }
}

const std::vector<std::string> R_ALL = {"r", "data1.hdr", "*", "in/"};
const std::vector<std::string> R_ALL_DIRECTORIES = {"r", "-r", "data1.hdr", "*", "in/"};

INSTANTIATE_TEST_SUITE_P(
    Sources, ReplaceFromWhatStands,
    ::testing::Values(ReadCase{"LinkAsTheFile",
                               Standing::link_to_file_outside,
                               "readme.txt",
                               R_ALL,
                               "in/guide.txt\nin/docs/x.txt\nin/good.txt\n",
                               "WARNING: unsafe path skipped: in/readme.txt\n",
                               {{1, GUIDE}, {2, X}, {3, GOOD}}},
                      ReadCase{"LinkAsADirectoryOfTheSet",
                               Standing::link_to_directory_outside,
                               "docs",
                               R_ALL_DIRECTORIES,
                               "in/readme.txt\nin/good.txt\n",
                               "WARNING: unsafe path skipped: in/docs/guide.txt\n"
                               "WARNING: unsafe path skipped: in/docs/x.txt\n",
                               {{0, README}, {3, GOOD}}},
                      // The directory comes from the file's own name.
                      ReadCase{"LinkAsADirectoryInAFileName",
                               Standing::link_to_directory_outside,
                               "docs",
                               R_ALL,
                               "in/readme.txt\nin/guide.txt\nin/good.txt\n",
                               "WARNING: unsafe path skipped: in/docs/x.txt\n",
                               {{0, README}, {1, GUIDE}, {3, GOOD}}},
                      ReadCase{"LinkNamedByIndex",
                               Standing::link_to_file_outside,
                               "readme.txt",
                               {"r", "data1.hdr", "0", "in/"},
                               "",
                               "WARNING: unsafe path skipped: in/readme.txt\n",
                               {}},
                      // The run neither waits on the FIFO nor reads from it.
                      ReadCase{"Fifo",
                               Standing::fifo,
                               "good.txt",
                               R_ALL,
                               "in/readme.txt\nin/guide.txt\nin/docs/x.txt\n",
                               "WARNING: unsafe path skipped: in/good.txt\n",
                               {{0, README}, {1, GUIDE}, {2, X}}},
                      // Found by what it is, not by its name.
                      ReadCase{"HardLinkToAVolume",
                               Standing::hard_link_to_a_volume,
                               "readme.txt",
                               R_ALL,
                               "in/guide.txt\nin/docs/x.txt\nin/good.txt\n",
                               "WARNING: file of the set skipped: in/readme.txt\n",
                               {{1, GUIDE}, {2, X}, {3, GOOD}}},
                      // What the user typed is theirs: followed.
                      ReadCase{"LinkAsTheTypedDirectory",
                               Standing::typed_link_to_directory,
                               "",
                               R_ALL_DIRECTORIES,
                               "in/readme.txt\nin/docs/guide.txt\nin/docs/x.txt\nin/good.txt\n",
                               "",
                               {{0, README}, {1, GUIDE}, {2, X}, {3, GOOD}}},
                      ReadCase{"LinkAsTheTypedFile",
                               Standing::link_to_file_outside,
                               "mine.txt",
                               {"r", "data1.hdr", "0", "in/mine.txt"},
                               "in/mine.txt\n",
                               "",
                               {{0, VICTIM}}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace is6cab::testing
