// Reads a set back independently of the code under test.

#include "builder/set_reader.hpp"

#include <algorithm>
#include <fstream>
#include <map>
#include <span>
#include <stdexcept>

#include "builder/cab_builder.hpp"

namespace is6cab::testing {
namespace {

// Reads a cabinet set from disk into a ReadBackSet and checks where its stored bytes lie.
// read_back_set parses the header first, because the block it yields locates the file groups, then
// collects the volume blocks, and last rebuilds each file: it follows the link chain to its head,
// gathers the head's pieces across the volumes, joins them and decodes the result.
// check_volume_layout works afterwards on the finished set, comparing the blocks and the ranges
// that read_back_set recorded for chain heads. The checks made here report through fail, so a
// caller gets a complete set or an exception.
[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("set read back: " + what);
}

std::vector<std::uint8_t> read_whole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) fail("cannot open " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Returns exactly `size` bytes or fails; the buffer is allocated before reading, so callers pass a
// size already known to be reasonable, as pieces_of ensures for file data.
std::vector<std::uint8_t> read_range(const std::filesystem::path& path, std::uint64_t offset,
                                     std::uint64_t size) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes(size);
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    // A file that did not open and one that ends too early both leave the stream failed, so this
    // single test covers them.
    if (!in) fail("short read in " + path.string());
    return bytes;
}

// Walks each bucket's chain of entries. An entry holds its record's offset at +4 and the next
// entry's at +8, and 0 marks an empty bucket or the end of a chain. These offsets count from the
// start of the descriptor, so the descriptor's own position is added each time one is followed.
std::vector<ReadBackGroup> read_groups(const std::vector<std::uint8_t>& header,
                                       const Block& block) {
    const std::size_t descriptor = block.descriptor_offset;
    std::vector<ReadBackGroup> groups;
    for (std::size_t bucket = 0; bucket < BUCKET_COUNT; ++bucket) {
        std::uint32_t entry = get_u32(header, descriptor + GROUP_BUCKETS + 4 * bucket);
        for (std::size_t steps = 0; entry != 0; ++steps) {
            // Without a limit, an entry that leads back to itself would add groups forever. The
            // limit is counted per bucket.
            if (steps > 1000) fail("a bucket chain loops");
            const std::size_t record = descriptor + get_u32(header, descriptor + entry + 4);
            groups.push_back({.name = get_string(header, descriptor + get_u32(header, record)),
                              .expanded_total = get_u64(header, record + 4),
                              .compressed_total = get_u64(header, record + 12),
                              .first_file = get_u32(header, record + 22),
                              .last_file = get_u32(header, record + 26)});
            entry = get_u32(header, descriptor + entry + 8);
        }
    }
    return groups;
}

// Follows link_previous until an entry without LINK_HAS_PREVIOUS. If 5 links to 3 and 3 to 1, all
// three give 1; an unlinked file is its own head. The index passed in must be within the table.
std::uint32_t chain_head(const std::vector<Entry>& entries, std::uint32_t index) {
    for (std::size_t steps = 0; entries[index].link_flags & LINK_HAS_PREVIOUS; ++steps) {
        // A chain that repeats no entry cannot take more steps than there are entries, so more
        // steps mean a loop.
        if (steps > entries.size()) fail("a link chain loops");
        index = entries[index].link_previous;
        // Has to come before the loop condition runs again, since that uses the new index on the
        // table.
        if (index >= entries.size()) fail("a link leaves the file table");
    }
    return index;
}

// The pieces of the data of `index` (a chain head), volume by volume, as the blocks give
// them: the first-file piece where the file continues into a volume, the last-file piece
// where it runs on, and otherwise the whole data at its offset, in its own volume only.
std::vector<StoredRange> pieces_of(const ReadBackSet& set, std::uint32_t index) {
    const Entry& e = set.table.entries[index];
    std::vector<StoredRange> pieces;
    std::uint64_t remaining = e.compressed_size;
    // Volumes count from 1. With 100 stored bytes starting in volume 1 and a last-file piece of 60
    // there, 40 remain and must come from the first-file piece of volume 2. A compressed size of 0
    // gives no pieces.
    for (std::uint32_t v = e.volume; remaining > 0; ++v) {
        if (v == 0 || v > set.volumes.size()) fail("data in a volume that does not exist");
        const Block& b = set.volumes[v - 1];
        // Starts from the assumption that all remaining bytes lie here; the block's first-file or
        // last-file fields replace it when they name this file.
        StoredRange piece{v, e.data_offset, remaining};
        if (b.first_file_index == index && (b.volume_info & FIRST_FILE_CONTINUED))
            piece = {v, b.first_file_offset, b.first_file_size_compressed};
        else if (b.last_file_index == index && (b.volume_info & LAST_FILE_CONTINUES))
            piece = {v, b.last_file_offset, b.last_file_size_compressed};
        else if (v != e.volume)
            fail("file " + std::to_string(index) + " runs into a volume that does not continue it");
        // Keeps the unsigned subtraction from `remaining` below from wrapping when a block states
        // more than the file still needs.
        piece.size = std::min(piece.size, remaining);
        if (piece.size == 0) fail("file " + std::to_string(index) + " has an empty piece");
        // The offset is compared first so that the subtraction cannot wrap, and subtracting avoids
        // the overflow that offset + size could have. In a volume of 2000 bytes, offset 1950
        // leaves room for 50, so a piece of 60 is refused.
        if (piece.offset < BLOCK_SIZE || piece.offset > set.volume_sizes[v - 1] ||
            piece.size > set.volume_sizes[v - 1] - piece.offset)
            fail("data of file " + std::to_string(index) + " outside volume " + std::to_string(v));
        pieces.push_back(piece);
        remaining -= piece.size;
    }
    return pieces;
}

// The stored form is a run of chunks, each a two-byte length followed by that many bytes of raw
// deflate data; the inflated chunks are joined in order.
std::vector<std::uint8_t> inflate_chunks(const std::vector<std::uint8_t>& stored) {
    std::vector<std::uint8_t> plain;
    for (std::size_t at = 0; at < stored.size();) {
        if (stored.size() - at < 2) fail("a chunk length cut short");
        // The low byte comes first: 0x10 0x02 is 0x0210, or 528 bytes.
        const std::size_t length = stored[at] | stored[at + 1] << 8;
        at += 2;
        if (length == 0 || length > stored.size() - at) fail("a chunk length past the data");
        const auto chunk = raw_inflate(std::span(stored).subspan(at, length));
        if (!chunk) fail("a chunk that does not inflate to its end");
        plain.insert(plain.end(), chunk->begin(), chunk->end());
        at += length;
    }
    return plain;
}

// Undoes three steps per byte: XOR with 0xD5, rotate right by two bits, subtract the position
// modulo 71. At position 0, 0x50 becomes 0x85, rotates to 0x61 and stays 'a'; at position 72 the
// same byte would give 0x60. The final cast drops the bits shifted above the low eight and makes
// the subtraction wrap at 256.
std::vector<std::uint8_t> unscramble(const std::vector<std::uint8_t>& stored) {
    std::vector<std::uint8_t> plain(stored.size());
    for (std::size_t i = 0; i < stored.size(); ++i) {
        const auto t = static_cast<std::uint8_t>(stored[i] ^ 0xD5);
        plain[i] = static_cast<std::uint8_t>(((t >> 2) | (t << 6)) - i % 71);
    }
    return plain;
}

}  // namespace

ReadBackSet read_back_set(const std::filesystem::path& dir, const std::string& stem) {
    ReadBackSet set;
    const std::vector<std::uint8_t> header = read_whole(dir / (stem + "1.hdr"));
    set.table = read_file_table(header);
    set.groups = read_groups(header, set.table.block);
    std::vector<std::filesystem::path> volume_paths;
    // Stops at the first missing number, so a volume after a gap is not read. The paths, blocks
    // and sizes grow together and share the index v - 1.
    for (std::uint32_t v = 1;; ++v) {
        const auto path = dir / (stem + std::to_string(v) + ".cab");
        if (!std::filesystem::exists(path)) break;
        volume_paths.push_back(path);
        set.volumes.push_back(decode_block(read_range(path, 0, BLOCK_SIZE)));
        set.volume_sizes.push_back(std::filesystem::file_size(path));
    }

    const std::vector<Entry>& entries = set.table.entries;
    set.files.resize(entries.size());
    for (std::uint32_t i = 0; i < entries.size(); ++i) {
        ReadBackFile& file = set.files[i];
        file.entry = entries[i];
        // A vacant entry still keeps its slot, so an index into `files` remains the index in the
        // file table.
        if (file.entry.flags & FLAG_VACANT) continue;
        file.name = set.table.names[i];
        // An index beyond the directory table leaves the directory empty instead of failing.
        if (file.entry.directory_index < set.table.directories.size())
            file.directory = set.table.directories[file.entry.directory_index];
        const std::uint32_t head = chain_head(entries, i);
        // Data offset 0 says that nothing is stored, whatever the sizes say.
        if (entries[head].data_offset == 0) continue;
        const std::vector<StoredRange> pieces = pieces_of(set, head);
        // Recording the pieces for the other chain members too would make check_volume_layout see
        // the shared bytes as overlapping.
        if (head == i) file.stored = pieces;
        // The pieces are joined before decoding because a chunk may be cut at a volume boundary
        // and the scrambling position counts from the start of the file, not of the piece.
        std::vector<std::uint8_t> stored;
        for (const StoredRange& p : pieces) {
            const auto bytes = read_range(volume_paths[p.volume - 1], p.offset, p.size);
            stored.insert(stored.end(), bytes.begin(), bytes.end());
        }
        // The entry's own flags say how its bytes are kept, as when the tool extracts it.
        if (file.entry.flags & FLAG_COMPRESSED)
            file.data = inflate_chunks(stored);
        else if (file.entry.flags & FLAG_SCRAMBLED)
            file.data = unscramble(stored);
        else
            file.data = std::move(stored);
    }
    return set;
}

// Checks the blocks' claims first, then sorts each volume's ranges by offset, so that comparing
// each range with the end of the one before finds any overlap.
void check_volume_layout(const ReadBackSet& set, bool compact) {
    // Each piece that a block describes is a piece of the file it names.
    const auto expect_piece = [&](std::uint32_t v, std::uint32_t index, std::uint64_t offset) {
        // Compares volume and offset, not size. A vacant file or one that shares another's data
        // has no ranges, so a block naming it is refused.
        const bool found =
            index < set.files.size() &&
            std::any_of(set.files[index].stored.begin(), set.files[index].stored.end(),
                        [&](const StoredRange& r) { return r.volume == v && r.offset == offset; });
        if (!found)
            fail("volume " + std::to_string(v) + " names a piece that file " +
                 std::to_string(index) + " does not have");
    };
    for (std::uint32_t v = 1; v <= set.volumes.size(); ++v) {
        const Block& b = set.volumes[v - 1];
        if (b.volume_info & FIRST_FILE_CONTINUED)
            expect_piece(v, b.first_file_index, b.first_file_offset);
        if (b.volume_info & LAST_FILE_CONTINUES)
            expect_piece(v, b.last_file_index, b.last_file_offset);
    }

    std::map<std::uint32_t, std::vector<std::pair<StoredRange, std::uint32_t>>> by_volume;
    for (std::uint32_t i = 0; i < set.files.size(); ++i)
        for (const StoredRange& r : set.files[i].stored) by_volume[r.volume].push_back({r, i});
    for (std::uint32_t v = 1; v <= set.volumes.size(); ++v) {
        // Creates an empty list for a volume without file data, which under `compact` must then be
        // exactly BLOCK_SIZE long.
        auto& ranges = by_volume[v];
        std::sort(ranges.begin(), ranges.end(),
                  [](const auto& a, const auto& b) { return a.first.offset < b.first.offset; });
        // The block occupies the front of the volume, so data may begin right after it. A range of
        // 10 bytes there moves `end` to BLOCK_SIZE + 10, and a next range at BLOCK_SIZE + 8 would
        // overlap.
        std::uint64_t end = BLOCK_SIZE;
        for (const auto& [r, index] : ranges) {
            if (r.offset < end)
                fail("file " + std::to_string(index) + " overlaps other data in volume " +
                     std::to_string(v));
            if (compact && r.offset != end)
                fail("unreferenced bytes before file " + std::to_string(index) + " in volume " +
                     std::to_string(v));
            end = r.offset + r.size;
        }
        if (compact && end != set.volume_sizes[v - 1])
            fail("unreferenced bytes at the end of volume " + std::to_string(v));
    }
}

}  // namespace is6cab::testing
