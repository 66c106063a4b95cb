// The bytes that e and x write for every way a file's data can be stored: compressed, plain,
// scrambled, split over two and three volumes, and shared through a link chain.

#include <map>

#include "extract/extract_support.hpp"
#include "support/native_path.hpp"

namespace is6cab::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// 2040-01-01 00:00:00 UTC, past the 32-bit range of seconds.
constexpr std::uint16_t DATE_2040 = (60 << 9) | (1 << 5) | 1;
constexpr std::int64_t SECONDS_2040 = 2208988800;

Bytes text_lines(const std::string& what, int count) {
    std::string text;
    for (int i = 1; i <= count; ++i)
        text += what + " line " + std::to_string(i) + ": the quick brown fox jumps.\r\n";
    return text_bytes(text);
}

class ExtractData : public ::testing::Test {
  protected:
    void SetUp() override {
        SetSpec set;
        set.directories = {"", "bin"};

        FileSpec two{.name = "two.dll", .directory = 1, .data = text_lines("two", 2500)};
        // Half of the chunks in volume 1, the rest in volume 2: a chunk straddles the cut.
        two.split = {zdata_compress(two.data).size() / 2};
        FileSpec three{.name = "three.bin",
                       .data = pseudo_random_bytes(200000, 3),
                       .storage = Storage::scrambled,
                       .volume = 2,
                       .split = {1000, 150000}};
        // Reads the chain's head (split over two volumes) with its own time and attributes.
        FileSpec link{.name = "link.dll",
                      .directory = 1,
                      .attributes = 0x21,
                      .dos_date = DATE_2040,
                      .dos_time = 0,
                      .shares_data_of = 3};
        // Only the head's location counts: the members' own are not looked at.
        link.raw.volume = 9;
        link.raw.data_offset = 1;
        // Its own flags say plain: the head's scrambled bytes come out as stored.
        FileSpec stored{.name = "stored.bin", .shares_data_of = 2};
        stored.raw.flags = 0;
        stored.raw.data_offset = 1;
        stored.raw.compressed_size = 5;
        // Its digest is that of the bytes it comes out as, the head's stored form.
        stored.raw.md5 = md5(scramble(pseudo_random_bytes(300000, 2)));
        // Two links from the head, with its own size for the check.
        FileSpec wrong{.name = "wrong.bin", .shares_data_of = 6};
        wrong.raw.expanded_size = 299999;
        // Compressed data is never unscrambled.
        FileSpec both = text_file("both.txt", "compressed, flagged scrambled too");
        both.raw.flags = FLAG_COMPRESSED | FLAG_SCRAMBLED;

        set.files = {
            text_file("a.txt", "hello, compressed world\r\n"),
            {.name = "plain.bin", .data = pseudo_random_bytes(1000, 1), .storage = Storage::plain},
            // Longer than one 256 KiB copy block: the transform goes on across blocks.
            {.name = "scrambled.bin",
             .data = pseudo_random_bytes(300000, 2),
             .storage = Storage::scrambled},
            two,
            three,
            link,
            stored,
            wrong,
            both};
        desc = set;
        built = write_set(desc, dir.path());
        ASSERT_EQ(built.layout.files[3].pieces.size(), 2u);
        ASSERT_EQ(built.layout.files[4].pieces.size(), 3u);
    }

    const Bytes& data(std::size_t index) const { return desc.files[index].data; }

    // The path each file is written to by `x ... out/`, and the bytes it must hold.
    std::map<std::string, Bytes> expected_files() const {
        return {{"out/a.txt", data(0)},
                {"out/plain.bin", data(1)},
                {"out/scrambled.bin", data(2)},
                {"out/bin/two.dll", data(3)},
                {"out/three.bin", data(4)},
                {"out/bin/link.dll", data(3)},
                {"out/stored.bin", built.layout.files[2].stored},
                {"out/wrong.bin", data(2)},
                {"out/both.txt", data(8)}};
    }

    void expect_files_on_disk() const {
        std::set<std::string> all = set_files(built, dir.path());
        for (const auto& [path, bytes] : expected_files()) {
            EXPECT_EQ(read_file_bytes(dir / path), bytes) << path;
            all.insert(path);
        }
        EXPECT_EQ(files_below(dir.path()), all);
    }

    TempDir dir;
    SetSpec desc;
    BuiltSet built;
};

TEST_F(ExtractData, EveryStorageKindComesOutAsItsPlainBytes) {
    const ToolResult result = run_tool({"x", "data1.hdr", "*", "out/"}, dir.path());
    EXPECT_EQ(
        result.out,
        native_path("out/a.txt\nout/plain.bin\nout/scrambled.bin\nout/bin/two.dll\nout/three.bin\n"
                    "out/bin/link.dll\nout/stored.bin\nout/wrong.bin\nout/both.txt\n"));
    EXPECT_EQ(result.err, native_path(BANNER + SIZE_WARNING));
    EXPECT_EQ(result.exit_code, 1);
    expect_files_on_disk();

    // The linked entry keeps its own time and read-only state, not its head's.
    const DiskState link = disk_state(dir / "out/bin/link.dll");
    EXPECT_EQ(link.modified, SECONDS_2040);
    EXPECT_EQ(link.mode & 0222, 0u);
    const DiskState head = disk_state(dir / "out/bin/two.dll");
    EXPECT_EQ(head.modified, DEFAULT_SECONDS);
    EXPECT_NE(head.mode & S_IWUSR, 0u);
}

TEST_F(ExtractData, QuietRunShowsOnlyTheFileWhoseSizeDiffers) {
    const ToolResult result = run_tool({"x", "-o", "data1.hdr", "*", "out/"}, dir.path());
    EXPECT_EQ(result.out, native_path("out/wrong.bin\n"));
    EXPECT_EQ(result.err, native_path(BANNER_QUIET + SIZE_WARNING));
    EXPECT_EQ(result.exit_code, 1);
    expect_files_on_disk();
}

}  // namespace
}  // namespace is6cab::testing
