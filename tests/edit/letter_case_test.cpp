// Sets whose files are named in upper or mixed letter case, as copies from old media are: every
// command works on them as on the same set named in lower case, says the same (naming the
// files as they are on disk), and an edit leaves them byte for byte as it leaves the lower-case
// set, each file under its own name.

#include "edit/edit_support.hpp"
#include "support/native_path.hpp"

namespace is6cab::testing {
namespace {

namespace fs = std::filesystem;

// How the files of a set are named on disk: each builder's name (lower case) and its name on
// disk, and the set path given to the tool.
struct Naming {
    std::string name;
    std::map<std::string, std::string> on_disk;
    std::string cabinet_path;
};

const Naming UPPER_CASE{"upper case",
                        {{"data1.hdr", "DATA1.HDR"},
                         {"data1.cab", "DATA1.CAB"},
                         {"data2.cab", "DATA2.CAB"},
                         {"data3.cab", "DATA3.CAB"},
                         {"data4.cab", "DATA4.CAB"}},
                        "DATA1.HDR"};
const Naming MIXED_CASE{"mixed case",
                        {{"data1.hdr", "Data1.hdr"},
                         {"data1.cab", "DATA1.CAB"},
                         {"data2.cab", "data2.Cab"},
                         {"data3.cab", "Data3.cAB"},
                         {"data4.cab", "data4.cab"}},
                        "data1.hdr"};

void rename_set_files(const fs::path& dir, const Naming& naming) {
    for (const auto& [lower, name] : naming.on_disk)
        if (fs::exists(dir / lower)) fs::rename(dir / lower, dir / name);
}

// Every file below `root`, by its path relative to it, with its bytes.
std::map<std::string, Bytes> tree_of(const fs::path& root) {
    std::map<std::string, Bytes> files;
    for (const auto& item : fs::recursive_directory_iterator(root))
        if (item.is_regular_file())
            files[fs::relative(item.path(), root).generic_string()] = read_file_bytes(item.path());
    return files;
}

// The names of the set's files in `text` (or the paths of `tree`) as `naming` has them. The
// banner, which names data1.hdr as an example, stays.
std::string named(std::string text, const Naming& naming) {
    std::size_t from = 0;
    for (const std::string& banner : {BANNER, BANNER_QUIET})
        if (text.starts_with(banner)) from = std::max(from, banner.size());
    for (const auto& [lower, name] : naming.on_disk)
        for (std::size_t at = text.find(lower, from); at != std::string::npos;
             at = text.find(lower, at + name.size()))
            text.replace(at, lower.size(), name);
    return text;
}

std::map<std::string, Bytes> named(const std::map<std::string, Bytes>& tree, const Naming& naming) {
    std::map<std::string, Bytes> renamed;
    for (const auto& [path, bytes] : tree) renamed[named(path, naming)] = bytes;
    return renamed;
}

struct CommandCase {
    std::string name;
    SetSpec set;
    std::vector<std::string> words;  // "@set" is the set path; names of set files are renamed
    int exit_code = 0;               // of the run on the lower-case set
    DirectoryFiles disk_files{};     // in the directory "in" beside the set's files
};

std::vector<CommandCase> command_cases() {
    return {
        {"l", two_volume_set(), {"l", "@set"}},
        {"x of every file, big.bin across two volumes",
         two_volume_set(),
         {"x", "@set", "*", "out/"}},
        {"e to a volume of the set, which is skipped",
         two_volume_set(),
         {"e", "-o", "@set", "last.txt", "data2.cab"},
         1},
        {"r of a file split across two volumes",
         two_volume_set(),
         {"r", "@set", "*.bin", "in/"},
         0,
         {{"big.bin", text_lines("new big", 200)}}},
        {"d of files whose data moves down", two_volume_set(), {"d", "@set", "*e*"}},
        {"a in place of a file and into new entries",
         two_volume_set(),
         {"a", "-gMain", "@set", "in/*"},
         0,
         {{"readme.txt", text_lines("new readme", 50)}, {"added.txt", text_lines("added", 70)}}},
        {"s, volumes 3 and 4 deleted", four_volume_set(), {"s", "@set"}},
        {"s on a set already single-volume", two_volume_set(), {"s", "@set"}, 11},
    };
}

std::vector<std::string> words_for(const CommandCase& c, const std::string& set_path,
                                   const Naming* naming) {
    std::vector<std::string> words;
    for (const std::string& word : c.words) {
        if (word == "@set")
            words.push_back(set_path);
        else
            words.push_back(naming ? named(word, *naming) : word);
    }
    return words;
}

TEST(LetterCase, EveryCommandWorksAsOnTheLowerCaseSet) {
    for (const Naming& naming : {UPPER_CASE, MIXED_CASE}) {
        for (const CommandCase& c : command_cases()) {
            SCOPED_TRACE(naming.name + ": " + c.name);
            TempDir dir;
            const fs::path lower = dir / "lower";
            const fs::path cased = dir / "cased";
            for (const fs::path& place : {lower, cased}) {
                fs::create_directories(place);
                write_set(c.set, place);
                if (!c.disk_files.empty()) put_dated_files(place / "in", c.disk_files);
            }
            rename_set_files(cased, naming);
            const std::map<std::string, Bytes> cased_before = tree_of(cased);

            const ToolResult expected = run_tool(words_for(c, "data1.hdr", nullptr), lower);
            ASSERT_EQ(expected.exit_code, c.exit_code) << expected.err;
            const ToolResult got = run_tool(words_for(c, naming.cabinet_path, &naming), cased);
            EXPECT_EQ(got.exit_code, expected.exit_code);
            EXPECT_EQ(got.out, native_path(named(expected.out, naming)));
            EXPECT_EQ(got.err, native_path(named(expected.err, naming)));
            EXPECT_TRUE(tree_of(cased) == named(tree_of(lower), naming));
            if (c.words[0] != "l" && c.exit_code == 0) {
                EXPECT_FALSE(tree_of(cased) == cased_before);
            }
        }
    }
}

// Where no file has a name of the set in any letter case, the message names it as formed.
TEST(LetterCase, MessagesNameTheNameAsFormedWhereNoFileHasIt) {
    struct Case {
        std::string name;
        std::vector<std::string> removed;      // set files removed first
        std::vector<std::string> directories;  // then made
        std::vector<std::string> words;
        std::string err;
    };
    const Case cases[] = {
        {"no header", {"DATA1.HDR"}, {}, {"l", "-o", "sub/DATA1.HDR"}, "sub/DATA1.hdr"},
        {"no header, named in lower case",
         {"DATA1.HDR"},
         {},
         {"l", "-o", "sub/data1.hdr"},
         "sub/data1.hdr"},
        {"no volume 2", {"DATA2.CAB"}, {}, {"x", "-o", "sub/data1.hdr", "*"}, "sub/data2.cab"},
        {"no volume 2, for an edit",
         {"DATA2.CAB"},
         {},
         {"d", "-o", "sub/DATA1.HDR", "notes.txt"},
         "sub/DATA2.cab"},
        {"a directory in the place of volume 2",
         {"DATA2.CAB"},
         {"DATA2.CAB", "data2.cab"},
         {"x", "-o", "sub/DATA1.HDR", "notes.txt", "out/"},
         "sub/DATA2.cab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path sub = dir / "sub";
        fs::create_directories(sub);
        write_set(two_volume_set(), sub);
        rename_set_files(sub, UPPER_CASE);
        for (const std::string& name : c.removed) fs::remove(sub / name);
        for (const std::string& name : c.directories) fs::create_directory(sub / name);
        const std::map<std::string, Bytes> before = tree_of(sub);
        const ToolResult r = run_tool(c.words, dir.path());
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.out, native_path(""));
        EXPECT_EQ(r.err, native_path(BANNER_QUIET + "\nCould not open " + c.err + "\n"));
        EXPECT_TRUE(tree_of(sub) == before);
    }
}

}  // namespace
}  // namespace is6cab::testing
