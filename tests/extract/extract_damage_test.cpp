// Extraction from damaged sets: data that does not expand to its size, stored data that ends
// early, missing and short volumes, and link chains that lead nowhere.

#include <optional>

#include "extract/extract_support.hpp"
#include "support/native_path.hpp"

namespace is6cab::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// 10000 bytes of text: one chunk when compressed.
Bytes damaged_text() {
    std::string text;
    for (int i = 0; text.size() < 10000; ++i)
        text += "line " + std::to_string(i) + " of the damaged file\n";
    text.resize(10000);
    return text_bytes(text);
}

Bytes head(const Bytes& bytes, std::size_t size) {
    return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
}

// The damaged file a.bin is the whole of volume 1 (read-only, so its attributes show);
// b.txt, in volume 2, follows it.
struct DamageCase {
    std::string name;
    Storage storage;
    std::uint64_t stored_size_cut;       // subtracted from a.bin's compressed_size in its entry
    std::uint64_t volume_cut;            // bytes cut off the end of volume 1
    bool corrupt_deflate;                // the first block header of a.bin's chunk made invalid
    bool size_warning;                   // else the expansion fails
    std::optional<std::size_t> written;  // the bytes of a.bin that must come out, when known
};

void PrintTo(const DamageCase& c, std::ostream* os) {
    *os << c.name;
}

class ExtractDamage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(ExtractDamage, DamagedFileIsReportedAndTheRunGoesOn) {
    const DamageCase& c = GetParam();
    FileSpec damaged{
        .name = "a.bin", .data = damaged_text(), .storage = c.storage, .attributes = 0x21};
    const std::uint64_t stored = c.storage == Storage::compressed
                                     ? zdata_compress(damaged.data).size()
                                     : damaged.data.size();
    if (c.stored_size_cut) damaged.raw.compressed_size = stored - c.stored_size_cut;
    FileSpec later = text_file("b.txt", "after the damage");
    later.volume = 2;
    SetSpec desc;
    desc.files = {damaged, later};

    SetImages images = build_set(desc);
    ASSERT_EQ(images.layout.files[0].pieces.size(), 1u);
    Bytes& volume = images.volumes[0];
    if (c.corrupt_deflate) volume[images.layout.files[0].pieces[0].offset + 2] = 0xFF;
    volume.resize(volume.size() - c.volume_cut);

    for (const bool quiet : {false, true}) {
        TempDir dir;
        write_images(images, dir.path());
        std::vector<std::string> words = {"e", "data1.hdr", "*", "out/"};
        if (quiet) words.insert(words.begin() + 1, "-o");
        const ToolResult result = run_tool(words, dir.path());

        std::string out, err = quiet ? BANNER_QUIET : BANNER;
        if (c.size_warning) {
            out = "out/a.bin\n";
            err += SIZE_WARNING;
        } else {
            err += "SJiT! Can not decompress out/a.bin. ZData returned an error\n";
        }
        if (!quiet) out += "out/b.txt\n";
        EXPECT_EQ(result.out, native_path(out)) << quiet;
        EXPECT_EQ(result.err, native_path(err)) << quiet;
        EXPECT_EQ(result.exit_code, 1) << quiet;

        if (c.written) {
            EXPECT_EQ(read_file_bytes(dir / "out/a.bin"), head(damaged.data, *c.written));
        }
        const DiskState state = disk_state(dir / "out/a.bin");
        EXPECT_EQ(state.modified, DEFAULT_SECONDS);
        EXPECT_EQ(state.mode & 0222, 0u);
        EXPECT_EQ(read_file_bytes(dir / "out/b.txt"), later.data);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sets, ExtractDamage,
    ::testing::Values(
        DamageCase{"DamagedCompressedData", Storage::compressed, 0, 0, true, true, std::nullopt},
        // A plain file gets the same size check as a compressed one.
        DamageCase{"PlainDataShorterThanItsSize", Storage::plain, 10, 0, false, true, 9990},
        DamageCase{"ScrambledDataShorterThanItsSize", Storage::scrambled, 10, 0, false, true, 9990},
        DamageCase{"VolumeEndsInsidePlainData", Storage::plain, 0, 25, false, true, 9975},
        DamageCase{"VolumeEndsInsideCompressedData", Storage::compressed, 0, 25, false, false,
                   std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST(ExtractVolumes, MissingVolumeEndsTheRunNamingItsNativePath) {
    TempDir dir;
    SetSpec desc;
    FileSpec split = text_file("b.dll", std::string(5000, 'b'));
    split.split = {10};
    desc.files = {text_file("a.txt", "whole in volume 1"), split};
    fs::create_directory(dir / "set");
    const BuiltSet built = write_set(desc, dir / "set");
    ASSERT_EQ(built.volumes.size(), 2u);
    fs::remove(built.volumes[1]);

    const ToolResult result = run_tool({"e", "set/data1.hdr", "*", "out/"}, dir.path());
    EXPECT_EQ(result.out, native_path("out/a.txt\n"));
    EXPECT_EQ(result.err, BANNER + "\nCould not open " + native_path("set/data2.cab") + "\n");
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(read_file_text(dir / "out/a.txt"), "whole in volume 1");
}

// b.txt's chain: it shares the data of link_previous, which must lead to an entry that
// holds data, within the file table.
struct ChainCase {
    std::string name;
    std::uint32_t b_previous;
    std::optional<std::uint32_t> c_previous;  // c.txt is linked too
};

void PrintTo(const ChainCase& c, std::ostream* os) {
    *os << c.name;
}

class ExtractBrokenChain : public ::testing::TestWithParam<ChainCase> {};

TEST_P(ExtractBrokenChain, EndsTheRunWithTheCatchAll) {
    const ChainCase& c = GetParam();
    TempDir dir;
    SetSpec desc;
    desc.files = {text_file("a.txt", "before the chain"), text_file("b.txt", "linked"),
                  text_file("c.txt", "maybe linked")};
    desc.files[1].raw.link_flags = LINK_HAS_PREVIOUS;
    desc.files[1].raw.link_previous = c.b_previous;
    if (c.c_previous) {
        desc.files[2].raw.link_flags = LINK_HAS_PREVIOUS;
        desc.files[2].raw.link_previous = *c.c_previous;
    }
    const BuiltSet built = write_set(desc, dir.path());

    const ToolResult result = run_tool({"e", "data1.hdr", "*", "out/"}, dir.path());
    EXPECT_EQ(result.out, native_path("out/a.txt\n"));
    EXPECT_EQ(result.err, native_path(BANNER + CATCH_ALL));
    EXPECT_EQ(result.exit_code, 27);
    std::set<std::string> expected = set_files(built, dir.path());
    expected.insert("out/a.txt");
    EXPECT_EQ(files_below(dir.path()), expected);
}

INSTANTIATE_TEST_SUITE_P(Sets, ExtractBrokenChain,
                         ::testing::Values(ChainCase{"LinksToItself", 1, std::nullopt},
                                           ChainCase{"TwoEntriesLinkEachOther", 2, 1},
                                           ChainCase{"LeavesTheFileTable", 3, std::nullopt},
                                           ChainCase{"FarOutsideTheFileTable", 0xFFFFFFFF,
                                                     std::nullopt}),
                         [](const auto& info) { return info.param.name; });

// Volumes are numbered from 1: data said to lie in volume 0 is damage, found before the
// output file is made, and the volume file "data0.cab" is never looked for.
TEST(ExtractVolumeZero, StoredDataInVolumeZeroEndsTheRunWithTheCatchAll) {
    TempDir dir;
    SetSpec desc;
    desc.files = {text_file("a.txt", "fine"), text_file("b.txt", "in no volume")};
    desc.files[1].raw.volume = 0;
    const BuiltSet built = write_set(desc, dir.path());
    write_file_bytes(dir / "data0.cab", text_bytes("never read"));

    const ToolResult result = run_tool({"e", "data1.hdr", "*", "out/"}, dir.path());
    EXPECT_EQ(result.out, native_path("out/a.txt\n"));
    EXPECT_EQ(result.err, native_path(BANNER + CATCH_ALL));
    EXPECT_EQ(result.exit_code, 27);
    std::set<std::string> expected = set_files(built, dir.path());
    expected.insert({"out/a.txt", "data0.cab"});
    EXPECT_EQ(files_below(dir.path()), expected);
}

// An entry whose data offset is 0 has no stored data, whatever its sizes and volume say:
// no volume is opened for it (none at all, volume 0, one the set lacks), nothing is read in
// its place, and it comes out empty, with the size warning when its size is not 0. An empty
// output path fails to open, as for any file.
TEST(ExtractWithoutData, NothingIsReadForAnEntryWithoutStoredData) {
    struct Case {
        std::string name;
        Storage storage;
        std::uint16_t volume;
        std::uint64_t expanded_size;
    };
    const std::vector<Case> cases = {
        {"compressed, volume 0, 3,000,000,000 bytes", Storage::compressed, 0, 3000000000ull},
        {"plain, volume 1", Storage::plain, 1, 25},
        {"scrambled, a volume the set lacks", Storage::scrambled, 7, 25},
        {"plain, volume 0, no size", Storage::plain, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        SetSpec desc;
        desc.files = {text_file("a.txt", "nothing of this is stored"), text_file("b.txt", "b")};
        desc.files[0].storage = c.storage;
        desc.files[0].no_data = true;
        desc.files[0].raw.volume = c.volume;
        desc.files[0].raw.expanded_size = c.expanded_size;
        const bool warns = c.expanded_size != 0;
        write_set(desc, dir.path());

        const ToolResult empty_path = run_tool({"e", "-o", "data1.hdr", "0", ""}, dir.path());
        EXPECT_EQ(empty_path.exit_code, 2);
        EXPECT_EQ(empty_path.out, "");
        EXPECT_EQ(empty_path.err, BANNER_QUIET + "\nCould not open \n");

        const ToolResult e = run_tool({"e", "-o", "data1.hdr", "0", "a.out"}, dir.path());
        EXPECT_EQ(e.exit_code, warns ? 1 : 0);
        EXPECT_EQ(e.out, warns ? "a.out\n" : "");
        EXPECT_EQ(e.err, BANNER_QUIET + (warns ? SIZE_WARNING : ""));
        EXPECT_TRUE(read_file_bytes(dir / "a.out").empty());

        const ToolResult i = run_tool({"i", "-o", "data1.hdr", "0"}, dir.path());
        EXPECT_EQ(i.exit_code, warns ? 1 : 0);
        EXPECT_EQ(i.out, warns ? "a.txt: size does not match\n" : "");
    }
}

}  // namespace
}  // namespace is6cab::testing
