// Storing a disk file's bytes as an entry's data (through `r`): compressed or plain by the
// entry's flags, the 95 % rule, the fallback to plain storage, the volume that receives
// the data, and offsets past 4 GiB.

#include <fstream>
#include <optional>

#include "edit/edit_support.hpp"
#include "support/native_path.hpp"
#include "support/thread_setting.hpp"

namespace is6cab::testing {
namespace {

// Bytes drawn evenly from a 200-symbol alphabet: deflate saves about 3.5 %, not 5 %.
Bytes barely_compressible(std::size_t n) {
    Bytes bytes;
    for (std::uint8_t b : pseudo_random_bytes(2 * n, 77))
        if (b < 200 && bytes.size() < n) bytes.push_back(b);
    return bytes;
}

// compressed.txt (compressed), plain.txt (plain), scrambled.bin (compressed and flagged
// scrambled), other.txt behind them in volume 1.
SetSpec store_set() {
    SetSpec set;
    FileSpec both{.name = "both.txt", .data = text_lines("both", 30)};
    both.raw.flags = FLAG_COMPRESSED | FLAG_SCRAMBLED;
    set.files = {{.name = "compressed.txt", .data = text_lines("compressed", 50)},
                 {.name = "plain.txt", .data = text_lines("plain", 50), .storage = Storage::plain},
                 both,
                 {.name = "other.txt", .data = text_lines("other", 20)}};
    set.groups = {{.name = "All", .first_file = 0, .last_file = 3}};
    return set;
}

struct StoreCase {
    std::string name;
    std::uint32_t file;
    Bytes data;
    std::uint16_t flags;  // of the entry afterwards
    bool falls_back;      // the "Storing..." message
};

TEST(StoreFileData, FlagsSizesAndTheFallbackToPlainStorage) {
    const std::vector<StoreCase> cases = {
        {"an empty file for a compressed entry", 0, {}, FLAG_COMPRESSED, false},
        {"an empty file for a plain entry", 1, {}, 0, false},
        {"text for a compressed entry", 0, text_lines("new", 2000), FLAG_COMPRESSED, false},
        {"a plain entry stays plain", 1, text_lines("new", 2000), 0, false},
        {"100 random bytes grow when compressed", 0, pseudo_random_bytes(100, 1), 0, true},
        {"random blocks do not fit their chunks", 0, pseudo_random_bytes(100000, 2), 0, true},
        {"compression gains less than 5 %", 0, barely_compressible(70000), 0, true},
        {"compressed data is not scrambled", 2, text_lines("new", 900),
         FLAG_COMPRESSED | FLAG_SCRAMBLED, false},
        {"a fallback is scrambled", 2, pseudo_random_bytes(5000, 3), FLAG_SCRAMBLED, true},
    };
    for (const StoreCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file_bytes(dir / "new.bin", c.data);
        const EditRun run = build_and_edit(store_set(), dir.path(),
                                           {"r", "data1.hdr", std::to_string(c.file), "new.bin"});
        EXPECT_EQ(run.result.exit_code, 0);
        EXPECT_EQ(run.result.out, native_path("new.bin\n"));
        EXPECT_EQ(
            run.result.err,
            native_path(BANNER + (c.falls_back ? CANNOT_COMPRESS + "new.bin. Storing...\n" : "")));
        const ReadBackSet after = expect_round_trip(run, {.replaced = {{c.file, c.data}}});
        if (HasFailure()) continue;
        const Entry& entry = after.files[c.file].entry;
        EXPECT_EQ(entry.flags, c.flags);
        // The new data lies at the end of the volume, which ends right behind it.
        EXPECT_EQ(entry.data_offset + entry.compressed_size, after.volume_sizes[0]);
        if (!(c.flags & FLAG_COMPRESSED)) {
            EXPECT_EQ(entry.compressed_size, c.data.size());
            const Bytes stored = read_file_bytes(run.built.volumes[0]);
            const Bytes expected = (c.flags & FLAG_SCRAMBLED) ? scramble(c.data) : c.data;
            EXPECT_TRUE(
                std::equal(expected.begin(), expected.end(),
                           stored.begin() + static_cast<std::ptrdiff_t>(entry.data_offset)));
        }
    }
}

// A 100-byte input is kept compressed when its chunk takes 95 bytes (0.95 x 100 is 95.0
// in double precision) and stored plainly at 96.
std::optional<Bytes> input_with_chunk_of(std::size_t chunk_size) {
    for (std::uint32_t seed = 1; seed < 50; ++seed) {
        const Bytes noise = pseudo_random_bytes(100, seed);
        for (std::size_t random = 0; random <= 100; ++random) {
            Bytes input(noise.begin(), noise.begin() + static_cast<std::ptrdiff_t>(random));
            input.resize(100, 'x');
            if (raw_deflate(input, 8).size() + 2 == chunk_size) return input;
        }
    }
    return std::nullopt;
}

// Blocks are deflated on several threads: the set comes out byte for byte as on one thread,
// and reads back with zlib (the builder's reader) and through `x`. One disk file compresses
// in many chunks; in the other, a random block after some good ones fails the compression.
TEST(StoreFileData, SameSetOnOneThreadAndOnSeveral) {
    Bytes failing = text_lines("good", 20000);
    const Bytes noise = pseudo_random_bytes(64000, 9);  // holds a whole block
    failing.insert(failing.begin() + 200000, noise.begin(), noise.end());
    for (const Bytes& data : {text_lines("many", 30000), failing}) {
        const bool falls_back = data.size() == failing.size();
        SCOPED_TRACE(falls_back ? "falls back" : "compressed");
        std::map<std::string, Bytes> sets[2];
        for (unsigned threads : {1u, 4u}) {
            ThreadSetting setting(threads);
            TempDir dir;
            write_file_bytes(dir / "new.bin", data);
            const EditRun run =
                build_and_edit(store_set(), dir.path(), {"r", "data1.hdr", "0", "new.bin"});
            EXPECT_EQ(run.result.exit_code, 0);
            EXPECT_EQ(run.result.err,
                      native_path(BANNER +
                                  (falls_back ? CANNOT_COMPRESS + "new.bin. Storing...\n" : "")));
            const ReadBackSet after = expect_round_trip(run, {.replaced = {{0, data}}});
            if (HasFailure()) return;
            EXPECT_EQ(after.files[0].entry.flags, falls_back ? 0 : FLAG_COMPRESSED);
            for (const std::filesystem::path& path : {run.built.header, run.built.volumes[0]})
                sets[threads > 1][path.filename().string()] = read_file_bytes(path);
        }
        EXPECT_TRUE(sets[1] == sets[0]);
    }
}

TEST(StoreFileData, NinetyFivePercentIsKept) {
    for (const std::size_t chunk : {95, 96}) {
        SCOPED_TRACE(chunk);
        const std::optional<Bytes> input = input_with_chunk_of(chunk);
        ASSERT_TRUE(input);
        TempDir dir;
        write_file_bytes(dir / "new.bin", *input);
        const EditRun run =
            build_and_edit(store_set(), dir.path(), {"r", "-o", "data1.hdr", "0", "new.bin"});
        EXPECT_EQ(run.result.exit_code, 0);
        EXPECT_EQ(run.result.out, native_path(""));
        const bool kept = chunk == 95;
        EXPECT_EQ(
            run.result.err,
            native_path(BANNER_QUIET + (kept ? "" : CANNOT_COMPRESS + "new.bin. Storing...\n")));
        const ReadBackSet after = expect_round_trip(run, {.replaced = {{0, *input}}});
        if (HasFailure()) continue;
        EXPECT_EQ(after.files[0].entry.compressed_size, kept ? 95u : 100u);
        EXPECT_EQ(after.files[0].entry.flags, kept ? FLAG_COMPRESSED : 0);
    }
}

FileSpec in_volume(std::string name, std::uint16_t volume, std::vector<std::uint64_t> split = {}) {
    return {.name = std::move(name),
            .data = text_lines(name, 200),
            .storage = Storage::plain,
            .volume = volume,
            .split = std::move(split)};
}

FileSpec without_data(std::string name) {
    return {.name = std::move(name), .storage = Storage::plain, .volume = 0};
}

struct VolumeChoiceCase {
    std::string name;
    SetSpec set;
    std::uint32_t volume;  // that receives the new data of file 1
};

std::vector<VolumeChoiceCase> volume_choice_cases() {
    std::vector<VolumeChoiceCase> cases;
    SetSpec set;
    // The group's files lie in volumes 0 and 1: volume 1, though volume 2 is in use.
    set.files = {without_data("none.txt"), in_volume("one.txt", 1), without_data("zero.txt"),
                 in_volume("later.txt", 2)};
    set.groups = {{.name = "Low", .first_file = 0, .last_file = 2},
                  {.name = "High", .first_file = 3, .last_file = 3}};
    cases.push_back({"a group in volumes 0 and 1", set, 1});
    // Volume 1's last file runs on into volume 2.
    set.files[3] = in_volume("later.txt", 1, {1000});
    cases.push_back({"a group in volume 1, whose last file continues", set, 2});

    // The group's file lies in volume 3, another group's in volume 5: the highest of the set.
    set.files = {in_volume("first.txt", 1), in_volume("three.txt", 3), in_volume("five.txt", 5)};
    set.groups = {{.name = "Three", .first_file = 0, .last_file = 1},
                  {.name = "Five", .first_file = 2, .last_file = 2}};
    cases.push_back({"a group in volume 3 while another uses 5", set, 5});
    set.files[2] = in_volume("five.txt", 5, {1500});
    cases.push_back({"volume 5's last file continues into 6", set, 6});

    // A file in no group's range starts at volume 1.
    set.groups = {{.name = "Five", .first_file = 2, .last_file = 2}};
    cases.push_back({"a file in no group", set, 1});
    return cases;
}

TEST(StoreFileData, TheVolumeThatReceivesTheData) {
    for (const VolumeChoiceCase& c : volume_choice_cases()) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const Bytes data = text_lines("new", 100);
        write_file_bytes(dir / "new.txt", data);
        const EditRun run = build_and_edit(c.set, dir.path(), {"r", "data1.hdr", "1", "new.txt"});
        EXPECT_EQ(run.result.exit_code, 0) << run.result.err;
        const ReadBackSet after = expect_round_trip(run, {.replaced = {{1, data}}});
        if (HasFailure()) continue;
        EXPECT_EQ(after.files[1].entry.volume, c.volume);
        EXPECT_EQ(after.volumes[c.volume - 1].last_file_index, 1u);
        EXPECT_EQ(after.files[1].entry.data_offset + data.size(), after.volume_sizes[c.volume - 1]);
    }
}

// A volume of more than 4 GiB, made sparse: the last file's data lies past 4 GiB. Replacing
// and zeroing it truncates and appends there, with 64-bit offsets throughout.
TEST(StoreFileData, OffsetsAndTruncationPastFourGiB) {
    constexpr std::uint64_t FAR = (4ull << 30) + 100;
    TempDir dir;
    SetSpec desc;
    desc.files = {
        {.name = "near.bin", .data = pseudo_random_bytes(1000, 1), .storage = Storage::plain},
        {.name = "far.bin", .data = pseudo_random_bytes(2000, 2), .storage = Storage::plain}};
    SetImages images = build_set(desc);
    put_u64(images.header, images.layout.files[1].entry + 18, FAR);
    Bytes& volume = images.volumes[0];
    volume.resize(images.layout.files[1].pieces[0].offset);
    const BuiltSet built = write_images(images, dir.path());
    {
        std::fstream out(built.volumes[0], std::ios::in | std::ios::out | std::ios::binary);
        out.seekp(static_cast<std::streamoff>(FAR));
        out.write(reinterpret_cast<const char*>(desc.files[1].data.data()), 2000);
        ASSERT_TRUE(out.good());
    }
    ASSERT_EQ(read_back_set(dir.path()).files[1].data, desc.files[1].data);

    const Bytes data = pseudo_random_bytes(3000, 3);
    write_file_bytes(dir / "new.bin", data);
    ToolResult result = run_tool({"r", "data1.hdr", "far.bin", "new.bin"}, dir.path());
    EXPECT_EQ(result.exit_code, 0) << result.err;
    ReadBackSet after = read_back_set(dir.path());
    EXPECT_EQ(after.files[1].entry.data_offset, FAR);
    EXPECT_EQ(after.files[1].data, data);
    EXPECT_EQ(after.files[0].data, desc.files[0].data);
    EXPECT_EQ(after.volume_sizes[0], FAR + 3000);

    result = run_tool({"z", "data1.hdr", "far.bin"}, dir.path());
    EXPECT_EQ(result.exit_code, 0) << result.err;
    after = read_back_set(dir.path());
    EXPECT_EQ(after.volume_sizes[0], FAR);
    EXPECT_EQ(after.files[0].data, desc.files[0].data);
}

}  // namespace
}  // namespace is6cab::testing
