// The check command i end to end: every way a file's stored data can be damaged is named
// with its reason, a good set passes with exit code 0, the selection is that of l, and
// nothing on disk changes.

#include <functional>
#include <map>

#include "extract/extract_support.hpp"
#include "support/native_path.hpp"

namespace is6cab::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes text_lines(const std::string& what, int count) {
    std::string text;
    for (int i = 1; i <= count; ++i)
        text += what + " line " + std::to_string(i) + ": the quick brown fox jumps.\r\n";
    return text_bytes(text);
}

// The checked set, in two volumes:
//   0 readme.txt             plain
//   1 bin\tool.bin           scrambled
//   2 docs\manual.txt        compressed, three chunks
//   3 bin\big.dat            compressed as stored deflate blocks (a changed byte expands to
//                            other bytes of the same length), split over volumes 1 and 2
//   4 manual-link.txt        shares the data of 2
//   5 docs\manual-link2.txt  shares the data of 4: a chain of three
// File groups: Program (0 and 1) and Documents (2 to 5).
SetSpec checked_set() {
    SetSpec desc;
    desc.directories = {"", "bin", "docs"};
    FileSpec readme = text_file("readme.txt", "Read me first.\r\n", Storage::plain);
    FileSpec tool{.name = "tool.bin",
                  .directory = 1,
                  .data = pseudo_random_bytes(5000, 1),
                  .storage = Storage::scrambled};
    FileSpec manual{.name = "manual.txt", .directory = 2, .data = text_lines("manual", 1500)};
    FileSpec big{.name = "big.dat", .directory = 1, .data = text_lines("big", 1200)};
    big.raw.stored = zdata_compress(big.data, 32000, 0);
    big.split = {big.raw.stored->size() / 2};
    FileSpec link{.name = "manual-link.txt", .shares_data_of = 2};
    FileSpec link2{.name = "manual-link2.txt", .directory = 2, .shares_data_of = 4};
    desc.files = {readme, tool, manual, big, link, link2};
    desc.groups = {{.name = "Program", .first_file = 0, .last_file = 1},
                   {.name = "Documents", .first_file = 2, .last_file = 5}};
    return desc;
}

const std::vector<std::string> PATHS = {"readme.txt",       "bin\\tool.bin",
                                        "docs\\manual.txt", "bin\\big.dat",
                                        "manual-link.txt",  "docs\\manual-link2.txt"};

// A byte of file `file`'s stored data: `at` bytes into its piece `piece`.
std::uint8_t& stored_byte(SetImages& images, std::size_t file, std::size_t piece,
                          std::uint64_t at) {
    const FileLayout::Piece& where = images.layout.files.at(file).pieces.at(piece);
    return images.volumes.at(where.volume - 1).at(where.offset + at);
}

// Every file below `root` with its bytes, to show that a run changed nothing.
std::map<std::string, Bytes> snapshot(const fs::path& root) {
    std::map<std::string, Bytes> files;
    for (const std::string& name : files_below(root)) files[name] = read_file_bytes(root / name);
    return files;
}

std::string totals(std::size_t checked, std::size_t damaged) {
    return std::to_string(checked) + " files checked, " + std::to_string(damaged) + " damaged\n";
}

struct DamageCase {
    std::string name;
    std::function<void(SetSpec&)> describe;    // changes to the description
    std::function<void(SetImages&)> damage;    // changes to the built bytes
    std::map<std::size_t, std::string> found;  // file -> reason
};

void PrintTo(const DamageCase& c, std::ostream* os) {
    *os << c.name;
}

void nothing_to_describe(SetSpec&) {}
void nothing_to_damage(SetImages&) {}

const std::string MD5 = "MD5 does not match";
const std::string SIZE = "size does not match";
const std::string INFLATE = "can not be decompressed";

class CheckDamage : public ::testing::TestWithParam<DamageCase> {};

// Each damaged file is named in table order with its reason (and a chain's members with
// their head); the totals line counts them and the exit code is 1 when any is damaged.
// -v adds the good files; -o leaves out only the totals line.
TEST_P(CheckDamage, NamesEveryDamagedFileAndWritesNothing) {
    const DamageCase& c = GetParam();
    SetSpec desc = checked_set();
    c.describe(desc);
    SetImages images = build_set(desc);
    ASSERT_EQ(images.layout.files[3].pieces.size(), 2u);
    c.damage(images);

    struct Variant {
        std::vector<std::string> options;
        bool verbose, quiet;
    };
    for (const Variant& v : {Variant{{}, false, false}, Variant{{"-v"}, true, false},
                             Variant{{"-o"}, false, true}, Variant{{"-o", "-v"}, true, true}}) {
        TempDir dir;
        write_images(images, dir.path());
        const auto before = snapshot(dir.path());
        std::vector<std::string> words = {"i"};
        words.insert(words.end(), v.options.begin(), v.options.end());
        words.push_back("data1.hdr");
        const ToolResult result = run_tool(words, dir.path());

        std::string out;
        for (std::size_t file = 0; file < PATHS.size(); ++file) {
            auto reason = c.found.find(file);
            if (reason != c.found.end())
                out += PATHS[file] + ": " + reason->second + "\n";
            else if (v.verbose)
                out += PATHS[file] + ": OK\n";
        }
        const std::string err =
            v.quiet ? BANNER_QUIET : BANNER + totals(PATHS.size(), c.found.size());
        std::string label = c.name;
        for (const std::string& option : v.options) label += " " + option;
        EXPECT_EQ(result.out, native_path(out)) << label;
        EXPECT_EQ(result.err, native_path(err)) << label;
        EXPECT_EQ(result.exit_code, c.found.empty() ? 0 : 1) << label;
        EXPECT_EQ(snapshot(dir.path()), before) << label;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sets, CheckDamage,
    ::testing::Values(
        DamageCase{"CleanSet", nothing_to_describe, nothing_to_damage, {}},
        DamageCase{"PlainDataByteChanged",
                   nothing_to_describe,
                   [](SetImages& images) { stored_byte(images, 0, 0, 3) ^= 0xFF; },
                   {{0, MD5}}},
        DamageCase{"ScrambledDataByteChanged",
                   nothing_to_describe,
                   [](SetImages& images) { stored_byte(images, 1, 0, 4000) ^= 0x01; },
                   {{1, MD5}}},
        // The chain's members read the head's data, so all three are damaged.
        DamageCase{"CompressedChunkCannotBeInflated",
                   nothing_to_describe,
                   [](SetImages& images) {
                       // The first block header of the first chunk: block type 3 is invalid.
                       stored_byte(images, 2, 0, 2) = 0xFF;
                   },
                   {{2, INFLATE}, {4, INFLATE}, {5, INFLATE}}},
        DamageCase{"SecondChunkCannotBeInflated",
                   nothing_to_describe,
                   [](SetImages& images) {
                       const Bytes& stored = images.layout.files[2].stored;
                       const std::size_t second = 2 + (stored[0] | stored[1] << 8);
                       stored_byte(images, 2, 0, second + 2) = 0xFF;
                   },
                   {{2, INFLATE}, {4, INFLATE}, {5, INFLATE}}},
        // Length field, block header and its four length bytes come first.
        DamageCase{"CompressedChunkExpandsToOtherBytes",
                   nothing_to_describe,
                   [](SetImages& images) { stored_byte(images, 3, 0, 2 + 5 + 100) ^= 0x20; },
                   {{3, MD5}}},
        DamageCase{"SplitFileDamagedInItsSecondVolume",
                   nothing_to_describe,
                   [](SetImages& images) { stored_byte(images, 3, 1, 10) ^= 0x20; },
                   {{3, MD5}}},
        DamageCase{
            "SecondVolumeEndsInsideTheSplitFile",
            nothing_to_describe,
            [](SetImages& images) { images.volumes[1].resize(images.volumes[1].size() - 9); },
            {{3, INFLATE}}},
        DamageCase{"PlainDataEndsEarly",
                   [](SetSpec& desc) {
                       desc.files[0].raw.compressed_size = desc.files[0].data.size() - 1;
                   },
                   nothing_to_damage,
                   {{0, SIZE}}},
        // Each entry is held to its own size: the chain's members keep the right one.
        DamageCase{
            "ExpandedSizeDiffers",
            [](SetSpec& desc) { desc.files[2].raw.expanded_size = desc.files[2].data.size() + 1; },
            nothing_to_damage,
            {{2, SIZE}}},
        // A digest of zero bytes was never recorded: only the size counts.
        DamageCase{"ZeroDigestChecksOnlyTheSize",
                   [](SetSpec& desc) {
                       desc.files[0].raw.md5 = std::array<std::uint8_t, 16>{};
                       desc.files[1].raw.md5 = std::array<std::uint8_t, 16>{};
                       desc.files[1].raw.compressed_size = desc.files[1].data.size() - 1;
                   },
                   [](SetImages& images) { stored_byte(images, 0, 0, 3) ^= 0xFF; },
                   {{1, SIZE}}},
        // Each entry is held to its own digest, also a chain member.
        DamageCase{"ChainMemberWithAnotherDigest",
                   [](SetSpec& desc) { desc.files[5].raw.md5 = md5(text_bytes("other")); },
                   nothing_to_damage,
                   {{5, MD5}}}),
    [](const auto& info) { return info.param.name; });

// A zeroed file keeps its old digest, which describes data it no longer has: it passes.
TEST(Check, AZeroedFilePasses) {
    TempDir dir;
    write_set(checked_set(), dir.path());
    ASSERT_EQ(run_tool({"z", "-o", "data1.hdr", "0"}, dir.path()).exit_code, 0);

    const ToolResult result = run_tool({"i", "-v", "data1.hdr", "*"}, dir.path());
    std::string out;
    for (const std::string& path : PATHS) out += path + ": OK\n";
    EXPECT_EQ(result.out, native_path(out));
    EXPECT_EQ(result.err, native_path(BANNER + totals(PATHS.size(), 0)));
    EXPECT_EQ(result.exit_code, 0);
}

// The selection is that of l: -g, masks (with -d, and '/' as '\'), an index, and -f, whose
// group directory also shows in the path.
struct SelectionCase {
    std::string name;
    std::vector<std::string> words;  // around the set: options before, operands after
    std::vector<std::string> lines;  // checked, all good
};

void PrintTo(const SelectionCase& c, std::ostream* os) {
    *os << c.name;
}

class CheckSelection : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(CheckSelection, ChecksTheFilesThatListingWouldShow) {
    const SelectionCase& c = GetParam();
    TempDir dir;
    write_set(checked_set(), dir.path());
    const auto before = snapshot(dir.path());
    std::vector<std::string> words = {"i", "-v"};
    bool after_set = false;
    for (const std::string& word : c.words) {
        if (!after_set && word[0] != '-') {
            words.push_back("data1.hdr");
            after_set = true;
        }
        words.push_back(word);
    }
    if (!after_set) words.push_back("data1.hdr");

    const ToolResult result = run_tool(words, dir.path());
    std::string out;
    for (const std::string& line : c.lines) out += line + ": OK\n";
    EXPECT_EQ(result.out, native_path(out));
    EXPECT_EQ(result.err, native_path(BANNER + totals(c.lines.size(), 0)));
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(snapshot(dir.path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Words, CheckSelection,
    ::testing::Values(
        SelectionCase{
            "GroupByIndex",
            {"-g1"},
            {"docs\\manual.txt", "bin\\big.dat", "manual-link.txt", "docs\\manual-link2.txt"}},
        SelectionCase{"GroupByName", {"-gprogram"}, {"readme.txt", "bin\\tool.bin"}},
        SelectionCase{
            "Mask",
            {"*.TXT"},
            {"readme.txt", "docs\\manual.txt", "manual-link.txt", "docs\\manual-link2.txt"}},
        SelectionCase{"MaskWithDirectories", {"-d", "bin/*"}, {"bin\\tool.bin", "bin\\big.dat"}},
        SelectionCase{"GroupAndMask", {"-g0", "*.bin"}, {"bin\\tool.bin"}},
        SelectionCase{"Index", {"5"}, {"docs\\manual-link2.txt"}},
        SelectionCase{"GroupsAsDirectories",
                      {"-f", "documents/*.txt"},
                      {"Documents\\docs\\manual.txt", "Documents\\manual-link.txt",
                       "Documents\\docs\\manual-link2.txt"}}),
    [](const auto& info) { return info.param.name; });

TEST(CheckSelectionEnds, MaskThatMatchesNothingEndsWithoutTotals) {
    TempDir dir;
    write_set(checked_set(), dir.path());
    const ToolResult result = run_tool({"i", "data1.hdr", "*.none"}, dir.path());
    EXPECT_EQ(result.out, native_path(""));
    EXPECT_EQ(result.err, native_path(BANNER + "\nNo files matched the criteria, duh !\n"));
    EXPECT_EQ(result.exit_code, 0);
}

TEST(CheckSelectionEnds, InvalidIndexKeepsItsReport) {
    TempDir dir;
    write_set(checked_set(), dir.path());
    const ToolResult result = run_tool({"i", "-o", "data1.hdr", "6"}, dir.path());
    EXPECT_EQ(result.out, native_path(""));
    EXPECT_EQ(result.err, native_path(BANNER_QUIET + "\nInvalid file index specified\n"));
    EXPECT_EQ(result.exit_code, 12);
}

// The set is opened read-only: files nobody may write are checked all the same.
TEST(CheckOpen, SetThatCannotBeWrittenIsChecked) {
    TempDir dir;
    const BuiltSet built = write_set(checked_set(), dir.path());
    fs::permissions(built.header, fs::perms::owner_read);
    for (const fs::path& volume : built.volumes) fs::permissions(volume, fs::perms::owner_read);

    const ToolResult result = run_tool({"i", "data1.hdr"}, dir.path());
    EXPECT_EQ(result.out, native_path(""));
    EXPECT_EQ(result.err, native_path(BANNER + totals(PATHS.size(), 0)));
    EXPECT_EQ(result.exit_code, 0);
}

// The fatal reports keep their messages and codes; the files checked before stay reported.
TEST(CheckFatal, MissingVolumeEndsTheRunWithItsReport) {
    TempDir dir;
    const BuiltSet built = write_set(checked_set(), dir.path());
    fs::remove(built.volumes.at(1));
    const auto before = snapshot(dir.path());

    const ToolResult result = run_tool({"i", "-v", "data1.hdr"}, dir.path());
    EXPECT_EQ(result.out, native_path("readme.txt: OK\nbin\\tool.bin: OK\ndocs\\manual.txt: OK\n"));
    EXPECT_EQ(result.err, native_path(BANNER + "\nCould not open data2.cab\n"));
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(snapshot(dir.path()), before);
}

TEST(CheckFatal, LinkChainThatLoopsEndsWithTheCatchAll) {
    TempDir dir;
    SetSpec desc = checked_set();
    desc.files[4].raw.link_previous = 5;
    desc.files[5].raw.link_previous = 4;
    desc.files[4].raw.link_flags = LINK_HAS_PREVIOUS;
    write_set(desc, dir.path());

    const ToolResult result = run_tool({"i", "data1.hdr", "*link*"}, dir.path());
    EXPECT_EQ(result.out, native_path(""));
    EXPECT_EQ(result.err, native_path(BANNER + CATCH_ALL));
    EXPECT_EQ(result.exit_code, 27);
}

}  // namespace
}  // namespace is6cab::testing
