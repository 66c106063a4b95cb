// Checks the builder's output by reading the bytes back independently, so that the sets every
// other test relies on are known to be right.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <map>

#include "builder/cab_builder.hpp"
#include "support/temp_dir.hpp"

namespace is6cab::testing {
namespace {

// Checks the set builder by decoding its output with small byte readers and comparing it with
// literal numbers, the input data and the Layout that the builder reports. The codec test feeds
// known inputs straight to the scrambling and digest functions. In the set tests a SetSpec is
// filled in, built in memory or written to a temporary directory, and the bytes are read back from
// there. Two of them look mainly at volume data, whole and split, and the last one follows offsets
// through the descriptor. The helpers print digests, take a stored form apart into chunks and walk
// bucket chains.
std::string hex(const std::array<std::uint8_t, 16>& digest) {
    std::string s;
    // Room for two hex digits and the terminating zero that snprintf writes; a smaller buffer
    // would cut off the second digit.
    char buf[3];
    for (auto b : digest) {
        std::snprintf(buf, sizeof buf, "%02x", b);
        s += buf;
    }
    return s;
}

// Inflates one chunk's deflate data on its own; fails the test unless it ends with a final
// block exactly at the chunk's end.
std::vector<std::uint8_t> inflate_chunk(const std::uint8_t* data, std::size_t n) {
    // A failed EXPECT does not leave the function, so a bad stream is recorded as a failure and
    // value_or then hands back no bytes, which lets the caller go on with the next chunk.
    auto plain = raw_inflate({data, n});
    EXPECT_TRUE(plain.has_value());
    return plain.value_or(std::vector<std::uint8_t>{});
}

// Walks a stored form made of chunks, each a 16-bit length followed by that many deflate bytes. It
// returns the plain size of each chunk and appends the plain bytes to `plain`, which is not
// cleared first, so pass it empty. An empty stored form gives no sizes.
std::vector<std::size_t> chunk_sizes_after_inflate(const std::vector<std::uint8_t>& stored,
                                                   std::vector<std::uint8_t>& plain) {
    std::vector<std::size_t> sizes;
    for (std::size_t pos = 0; pos < stored.size();) {
        const std::size_t n = get_u16(stored, pos);
        const auto chunk = inflate_chunk(&stored[pos + 2], n);
        sizes.push_back(chunk.size());
        plain.insert(plain.end(), chunk.begin(), chunk.end());
        // The length does not count its own two bytes: a chunk of length 10 at position 0 puts the
        // next one at 12.
        pos += 2 + n;
    }
    return sizes;
}

TEST(BuilderCodecs, ScrambleAndMd5MatchKnownValues) {
    EXPECT_EQ(scramble(text_bytes("abc")), (std::vector<std::uint8_t>{0x50, 0x58, 0x40}));
    // The position goes on across pieces and wraps at 71.
    const auto data = pseudo_random_bytes(300, 7);
    auto joined = scramble({data.begin(), data.begin() + 100});
    // 100 is the position of this piece's first byte in the whole stream. It lies 29 past a wrap
    // at 71, so starting again from 0 would scramble the piece differently.
    const auto rest = scramble({data.begin() + 100, data.end()}, 100);
    joined.insert(joined.end(), rest.begin(), rest.end());
    EXPECT_EQ(joined, scramble(data));

    // MD5 works on 64-byte blocks and adds at least 9 bytes of padding and length, so the 26
    // letters fit in one block while the texts of 62 and 80 bytes need two.
    const std::map<std::string, std::string> rfc1321 = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"1234567890123456789012345678901234567890123456789012345678901234567890123456789"
         "0",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [text, digest] : rfc1321)
        EXPECT_EQ(hex(md5(text_bytes(text))), digest) << text;
}

TEST(BuilderData, StoredFormsLieAtTheirEntriesAndDecodeBack) {
    TempDir dir;
    SetSpec set;
    set.directories = {"", "bin"};
    const auto big = pseudo_random_bytes(3000, 1);
    std::vector<std::uint8_t> text;
    for (int i = 0; i < 7000; ++i)
        text.push_back(static_cast<std::uint8_t>("0123456789\n"[i % 11]));
    set.files = {FileSpec{.name = "big.txt", .directory = 1, .data = text},
                 FileSpec{.name = "plain.bin", .data = big, .storage = Storage::plain},
                 FileSpec{.name = "secret.bin", .data = big, .storage = Storage::scrambled},
                 FileSpec{.name = "empty.txt"}};
    // Small enough that the 7000 bytes of text need three chunks, holding 3000, 3000 and 1000
    // plain bytes.
    set.block_size = 3000;
    const BuiltSet built = write_set(set, dir.path());
    const auto header = read_file_bytes(built.header);
    const auto volume = read_file_bytes(built.volumes.at(0));
    const FileTable table = read_file_table(header);
    // ASSERT ends the test here, because the loop below indexes four entries without checking.
    ASSERT_EQ(table.entries.size(), 4u);
    EXPECT_EQ(table.directories, (std::vector<std::string>{"", "bin"}));
    EXPECT_EQ(table.names,
              (std::vector<std::string>{"big.txt", "plain.bin", "secret.bin", "empty.txt"}));

    const std::uint16_t flags[] = {FLAG_COMPRESSED, 0, FLAG_SCRAMBLED, FLAG_COMPRESSED};
    std::uint64_t next = BLOCK_SIZE;  // files follow each other in table order
    for (std::size_t i = 0; i < 4; ++i) {
        const Entry& e = table.entries[i];
        SCOPED_TRACE(table.names[i]);
        EXPECT_EQ(e.flags, flags[i]);
        EXPECT_EQ(e.volume, 1);
        EXPECT_EQ(e.data_offset, next);
        EXPECT_EQ(e.expanded_size, set.files[i].data.size());
        EXPECT_EQ(e.md5, md5(set.files[i].data));
        const std::vector<std::uint8_t> stored(volume.begin() + e.data_offset,
                                               volume.begin() + e.data_offset + e.compressed_size);
        EXPECT_EQ(stored, built.layout.files[i].stored);
        // Moves on by the stored size, not the plain size. The empty file adds 0, so after the
        // loop `next` is the end of the last data, which must also be the end of the volume.
        next += e.compressed_size;
    }
    EXPECT_EQ(volume.size(), next);

    std::vector<std::uint8_t> plain;
    EXPECT_EQ(chunk_sizes_after_inflate(built.layout.files[0].stored, plain),
              (std::vector<std::size_t>{3000, 3000, 1000}));
    EXPECT_EQ(plain, text);
    EXPECT_EQ(built.layout.files[1].stored, big);
    EXPECT_EQ(built.layout.files[2].stored, scramble(big));
    EXPECT_EQ(table.entries[3].compressed_size, 0u);  // an empty file has no chunks

    const Block block = decode_block(volume);
    EXPECT_EQ(block.signature, SIGNATURE);
    EXPECT_NE(block.version & 0x01000000u, 0u);
    EXPECT_EQ(block.volume_info, 0u);
    EXPECT_EQ(block.first_file_index, 0u);
    // The empty file has index 3 and counts in the volume's range although it has no bytes there.
    EXPECT_EQ(block.last_file_index, 3u);
}

// Each volume starts with an 84-byte block. Volume 1 then holds "a" (100 bytes at 84) and the
// first 300 bytes of "long" at 184. Volume 2 holds only the next 500 of "long". Volume 3 holds its
// last 200 at 84 (1000 - 300 - 500) and the first 10 stored bytes of "two" at 284. Volume 4 holds
// the rest of "two" and then "b".
TEST(BuilderData, SplitFilesSpanVolumesThroughTheirHeaders) {
    TempDir dir;
    SetSpec set;
    set.files = {
        FileSpec{.name = "a", .data = pseudo_random_bytes(100, 2), .storage = Storage::plain},
        FileSpec{.name = "long",
                 .data = pseudo_random_bytes(1000, 3),
                 .storage = Storage::plain,
                 .split = {300, 500}},
        FileSpec{
            .name = "two", .data = text_bytes(std::string(5000, 'x')), .volume = 3, .split = {10}},
        FileSpec{.name = "b", .data = text_bytes("tail"), .volume = 4}};
    const BuiltSet built = write_set(set, dir.path());
    ASSERT_EQ(built.volumes.size(), 4u);
    std::vector<Block> blocks;
    std::vector<std::vector<std::uint8_t>> volumes;
    for (const auto& path : built.volumes) {
        volumes.push_back(read_file_bytes(path));
        blocks.push_back(decode_block(volumes.back()));
    }

    // Volume 1 names no first_file offset or sizes because its first file begins there, and volume
    // 4 names no last_file ones because its last file ends there. Volume 2, filled by one middle
    // piece, describes that piece in both halves.
    const Block expected[] = {
        {.volume_info = LAST_FILE_CONTINUES,
         .first_file_index = 0,
         .last_file_index = 1,
         .last_file_offset = 184,
         .last_file_size_expanded = 300,
         .last_file_size_compressed = 300},
        {.volume_info = FIRST_FILE_CONTINUED | LAST_FILE_CONTINUES,
         .first_file_index = 1,
         .last_file_index = 1,
         .first_file_offset = 84,
         .first_file_size_expanded = 500,
         .first_file_size_compressed = 500,
         .last_file_offset = 84,
         .last_file_size_expanded = 500,
         .last_file_size_compressed = 500},
        {.volume_info = FIRST_FILE_CONTINUED | LAST_FILE_CONTINUES,
         .first_file_index = 1,
         .last_file_index = 2,
         .first_file_offset = 84,
         .first_file_size_expanded = 200,
         .first_file_size_compressed = 200,
         .last_file_offset = 284,
         .last_file_size_expanded = blocks[2].last_file_size_expanded,
         .last_file_size_compressed = 10},
        {.volume_info = FIRST_FILE_CONTINUED,
         .first_file_index = 2,
         .last_file_index = 3,
         .first_file_offset = 84,
         .first_file_size_expanded = blocks[3].first_file_size_expanded,
         .first_file_size_compressed = built.layout.files[2].stored.size() - 10},
    };
    for (std::size_t v = 0; v < 4; ++v) EXPECT_EQ(blocks[v], expected[v]) << "volume " << v + 1;
    // How many plain bytes the first 10 deflate bytes yield depends on zlib, so the table above
    // copies those two sizes from the blocks themselves. This sum is the real check on them.
    EXPECT_EQ(blocks[2].last_file_size_expanded + blocks[3].first_file_size_expanded, 5000u);

    // Reading the pieces as the headers describe them gives the stored form back.
    for (std::size_t f : {1, 2}) {
        std::vector<std::uint8_t> joined;
        for (const auto& p : built.layout.files[f].pieces) {
            // Piece volumes count from 1 and the vector from 0.
            const auto& bytes = volumes.at(p.volume - 1);
            joined.insert(joined.end(), bytes.begin() + p.offset,
                          bytes.begin() + p.offset + p.size);
        }
        EXPECT_EQ(joined, built.layout.files[f].stored) << f;
    }
    const FileTable table = read_file_table(read_file_bytes(built.header));
    EXPECT_EQ(table.entries[1].flags, FLAG_SPLIT);
    // The entry of a split file gives the place of its first piece, 84 + 100 = 184 in volume 1,
    // but the stored size of all its pieces together.
    EXPECT_EQ(table.entries[1].data_offset, 184u);
    EXPECT_EQ(table.entries[1].compressed_size, 1000u);
    EXPECT_EQ(table.entries[2].flags, FLAG_SPLIT | FLAG_COMPRESSED);
    EXPECT_EQ(table.entries[2].volume, 3);

    set.files[3].volume = 2;  // would sit beside the middle piece
    EXPECT_THROW(build_set(set), std::invalid_argument);
}

// Follows a bucket table the way the loader does and gives the record offsets in order.
std::vector<std::uint32_t> walk_buckets(const std::vector<std::uint8_t>& d, std::uint32_t table) {
    std::vector<std::uint32_t> records;
    // A bucket holds the offset of the first link of its chain, or 0 when it is empty. Each link
    // keeps the offset of its record at +4 and that of the next link at +8, where 0 ends the
    // chain. A chain that led back to itself would never end this loop.
    for (std::uint32_t b = 0; b < BUCKET_COUNT; ++b)
        for (auto e = get_u32(d, table + 4 * b); e != 0; e = get_u32(d, e + 8))
            records.push_back(get_u32(d, e + 4));
    return records;
}

// The files are a link head, a vacant slot, a link member and an entry without data. The groups
// stand in the set as G7, G0, G5, while their buckets give G7, G5, G0, so the two orders can be
// told apart.
TEST(BuilderCatalogue, RecordsChainsLinksAndOverridesAreWhereTheLayoutSays) {
    SetSpec set;
    set.files = {text_file("head.txt", "shared"), text_file("gone", "x"),
                 text_file("alias.txt", ""), text_file("none.txt", "abc", Storage::plain)};
    set.files[1].vacant = true;
    set.files[2].shares_data_of = 0;
    set.files[3].no_data = true;
    set.files[3].raw.expanded_size = 77;
    set.groups = {{.name = "G7", .first_file = 2, .last_file = 3, .bucket = 5},
                  {.name = "G0", .first_file = 0, .last_file = 1, .bucket = 70},
                  {.name = "G5", .first_file = 5, .last_file = 4, .bucket = 5}};
    set.components = {{.name = "C",
                       .guid = {0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}},
                       .file_groups = {"G0", "G7"},
                       .on_uninstalled = "bye"}};
    set.setup_types = {{.name = "Typical", .components = {"C"}}};
    set.file_table_inside_descriptor = true;
    const SetImages images = build_set(set);
    const Layout& layout = images.layout;
    // Offsets in the descriptor count from its first byte, so in a slice that starts there they
    // serve as plain indexes. The slice also takes in the file table, which this set places inside
    // the descriptor.
    const std::vector<std::uint8_t> d(
        images.header.begin() + layout.descriptor_offset,
        images.header.begin() + layout.descriptor_offset + layout.descriptor_size);
    // The field at `pos` holds the offset of a string, not its characters, hence the two reads.
    const auto str = [&](std::size_t pos) { return get_string(d, get_u32(d, pos)); };

    const Block block = decode_block(images.header);
    EXPECT_EQ(block.descriptor_size, layout.file_table_offset + layout.file_table_size);
    EXPECT_EQ(block.volume_data_offset, images.header.size());
    EXPECT_EQ(get_u32(d, 12), layout.file_table_offset);
    EXPECT_EQ(get_u32(d, 24), get_u32(d, 20));

    // Bucket 5 chains G7 then G5; bucket 70 comes last.
    EXPECT_EQ(walk_buckets(d, GROUP_BUCKETS),
              (std::vector<std::uint32_t>{layout.group_records[0], layout.group_records[2],
                                          layout.group_records[1]}));
    const std::uint32_t g7 = layout.group_records[0];
    EXPECT_EQ(str(g7), "G7");
    // G7 covers files 2 and 3: alias.txt has the 6 bytes of "shared" taken over from its head, and
    // none.txt counts with the overriding 77 instead of its 3 real bytes.
    EXPECT_EQ(get_u64(d, g7 + 4), 77u + 6u);  // the alias counts, the override too
    EXPECT_EQ(get_u32(d, g7 + 22), 2u);
    // G5 runs from file 5 to file 4, which is an empty range, so its total is 0.
    EXPECT_EQ(get_u64(d, layout.group_records[2] + 4), 0u);

    const std::uint32_t c = walk_buckets(d, COMPONENT_BUCKETS).at(0);
    EXPECT_EQ(c, layout.component_records[0]);
    // The GUID starts at +40 with 4 bytes of data1 and 2 each of data2 and data3. The eight bytes
    // of data4 follow from +48, so +55 is the last of them.
    EXPECT_EQ(get_u32(d, c + 40), 0x11223344u);
    EXPECT_EQ(get_u16(d, c + 46), 0x7788);
    EXPECT_EQ(get_u8(d, c + 55), 8);
    EXPECT_EQ(get_u16(d, c + 111), 2);
    // The field at +113 leads to an array of string offsets. Its second element, 4 bytes in, is G7
    // because the names keep the order of file_groups.
    EXPECT_EQ(get_string(d, get_u32(d, get_u32(d, c + 113) + 4)), "G7");
    EXPECT_EQ(get_u16(d, c + 117), 0);
    EXPECT_EQ(str(c + 145), "bye");

    EXPECT_EQ(get_u32(d, get_u32(d, 630)), 1u);
    // Offset 630 leads to a block that starts with the number of setup types. The field 4 bytes
    // into it leads to a list of record offsets, and the first item of that list is this record.
    const std::uint32_t t = get_u32(d, get_u32(d, get_u32(d, 630) + 4));
    EXPECT_EQ(str(t), "Typical");
    EXPECT_EQ(get_u32(d, t + 12), 1u);

    const FileTable table = read_file_table(images.header);
    const Entry& head = table.entries[0];
    const Entry& alias = table.entries[2];
    EXPECT_EQ(head.link_flags, LINK_HAS_NEXT);
    EXPECT_EQ(head.link_next, 2u);
    EXPECT_EQ(alias.link_flags, LINK_HAS_PREVIOUS);
    EXPECT_EQ(alias.link_previous, 0u);
    EXPECT_EQ(alias.data_offset, head.data_offset);
    EXPECT_EQ(alias.compressed_size, head.compressed_size);
    EXPECT_EQ(table.entries[1].flags, FLAG_VACANT);
    EXPECT_EQ(table.entries[1].name_offset, 0u);
    EXPECT_EQ(table.entries[3].data_offset, 0u);
    EXPECT_EQ(table.entries[3].expanded_size, 77u);
    // Decoding at the header position that the layout reports must give the same entry as reading
    // the whole table.
    EXPECT_EQ(decode_entry(images.header, layout.files[3].entry), table.entries[3]);
}

}  // namespace
}  // namespace is6cab::testing
