/*
 * Converts between in-memory structs and the packed little-endian bytes of the cabinet format. All
 * number access passes through one writer, which grows the vector, and one reader, which throws
 * when a field does not fit. The block and entry codecs are built on these as pairs with matching
 * offsets, and read_file_table uses the decoders to follow the offsets in a header from its block
 * to directories, entries and names. Nothing is kept between calls.
 */
#include "builder/records.hpp"

#include <stdexcept>

namespace is6cab::testing {
namespace {

// Writes the low `width` bytes of value, lowest first, so 0x28635349 is stored as 49 53 63 28. A
// gap between the old end and pos is filled with zeros.
void put_le(std::vector<std::uint8_t>& bytes, std::size_t pos, std::uint64_t value, int width) {
    if (bytes.size() < pos + width) bytes.resize(pos + width);
    for (int i = 0; i < width; ++i) bytes[pos + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint64_t get_le(const std::vector<std::uint8_t>& bytes, std::size_t pos, int width) {
    // Compares the bytes left after pos instead of computing pos + width, which could wrap for a
    // huge pos and pass the test.
    if (pos > bytes.size() || bytes.size() - pos < static_cast<std::size_t>(width))
        throw std::out_of_range("field past the end of the bytes");
    std::uint64_t value = 0;
    // Goes from the highest byte down, so each step moves the earlier bytes up by eight: 49 53 63
    // 28 starts with 0x28, then 0x2863, and ends as 0x28635349.
    for (int i = width - 1; i >= 0; --i) value = value << 8 | bytes[pos + i];
    return value;
}

template <std::size_t N>
void put_array(std::vector<std::uint8_t>& bytes, std::size_t pos,
               const std::array<std::uint8_t, N>& a) {
    put_bytes(bytes, pos, a.data(), N);
}

// Reads through get_u8, so an array that runs past the end throws just as a number does.
template <std::size_t N>
std::array<std::uint8_t, N> get_array(const std::vector<std::uint8_t>& bytes, std::size_t pos) {
    std::array<std::uint8_t, N> a{};
    for (std::size_t i = 0; i < N; ++i) a[i] = get_u8(bytes, pos + i);
    return a;
}

}  // namespace

void put_u8(std::vector<std::uint8_t>& bytes, std::size_t pos, std::uint8_t value) {
    put_le(bytes, pos, value, 1);
}
void put_u16(std::vector<std::uint8_t>& bytes, std::size_t pos, std::uint16_t value) {
    put_le(bytes, pos, value, 2);
}
void put_u32(std::vector<std::uint8_t>& bytes, std::size_t pos, std::uint32_t value) {
    put_le(bytes, pos, value, 4);
}
void put_u64(std::vector<std::uint8_t>& bytes, std::size_t pos, std::uint64_t value) {
    put_le(bytes, pos, value, 8);
}
// data must not point into bytes, because the resize may move the storage it refers to.
void put_bytes(std::vector<std::uint8_t>& bytes, std::size_t pos, const std::uint8_t* data,
               std::size_t n) {
    if (bytes.size() < pos + n) bytes.resize(pos + n);
    for (std::size_t i = 0; i < n; ++i) bytes[pos + i] = data[i];
}

std::uint8_t get_u8(const std::vector<std::uint8_t>& bytes, std::size_t pos) {
    return static_cast<std::uint8_t>(get_le(bytes, pos, 1));
}
std::uint16_t get_u16(const std::vector<std::uint8_t>& bytes, std::size_t pos) {
    return static_cast<std::uint16_t>(get_le(bytes, pos, 2));
}
std::uint32_t get_u32(const std::vector<std::uint8_t>& bytes, std::size_t pos) {
    return static_cast<std::uint32_t>(get_le(bytes, pos, 4));
}
std::uint64_t get_u64(const std::vector<std::uint8_t>& bytes, std::size_t pos) {
    return get_le(bytes, pos, 8);
}

// Returns the characters without the NUL; a zero at pos itself gives an empty string.
std::string get_string(const std::vector<std::uint8_t>& bytes, std::size_t pos) {
    std::string s;
    for (;; ++pos) {
        const std::uint8_t c = get_u8(bytes, pos);  // throws when the NUL is missing
        if (c == 0) return s;
        s.push_back(static_cast<char>(c));
    }
}

// Fields are written one by one instead of copying the struct, whose padding and byte order depend
// on the platform. Here volume_data_offset sits at 20, not on an 8-byte boundary, and the last
// field ends at 76 + 8 = 84, the block size. An offset changed here must change in decode_block
// too.
void encode_block(const Block& b, std::vector<std::uint8_t>& bytes, std::size_t pos) {
    put_u32(bytes, pos + 0, b.signature);
    put_u32(bytes, pos + 4, b.version);
    put_u32(bytes, pos + 8, b.volume_info);
    put_u32(bytes, pos + 12, b.descriptor_offset);
    put_u32(bytes, pos + 16, b.descriptor_size);
    put_u64(bytes, pos + 20, b.volume_data_offset);
    put_u32(bytes, pos + 28, b.first_file_index);
    put_u32(bytes, pos + 32, b.last_file_index);
    put_u64(bytes, pos + 36, b.first_file_offset);
    put_u64(bytes, pos + 44, b.first_file_size_expanded);
    put_u64(bytes, pos + 52, b.first_file_size_compressed);
    put_u64(bytes, pos + 60, b.last_file_offset);
    put_u64(bytes, pos + 68, b.last_file_size_expanded);
    put_u64(bytes, pos + 76, b.last_file_size_compressed);
}

// A vector shorter than pos + 84 makes one of the reads throw, so no partly filled Block is
// returned.
Block decode_block(const std::vector<std::uint8_t>& bytes, std::size_t pos) {
    return Block{
        .signature = get_u32(bytes, pos + 0),
        .version = get_u32(bytes, pos + 4),
        .volume_info = get_u32(bytes, pos + 8),
        .descriptor_offset = get_u32(bytes, pos + 12),
        .descriptor_size = get_u32(bytes, pos + 16),
        .volume_data_offset = get_u64(bytes, pos + 20),
        .first_file_index = get_u32(bytes, pos + 28),
        .last_file_index = get_u32(bytes, pos + 32),
        .first_file_offset = get_u64(bytes, pos + 36),
        .first_file_size_expanded = get_u64(bytes, pos + 44),
        .first_file_size_compressed = get_u64(bytes, pos + 52),
        .last_file_offset = get_u64(bytes, pos + 60),
        .last_file_size_expanded = get_u64(bytes, pos + 68),
        .last_file_size_compressed = get_u64(bytes, pos + 76),
    };
}

// The single byte at 84 puts the volume at the odd offset 85, and its two bytes end the entry at
// 87, which is ENTRY_SIZE. The two unused fields are written as well, so decoding returns an equal
// Entry.
void encode_entry(const Entry& e, std::vector<std::uint8_t>& bytes, std::size_t pos) {
    put_u16(bytes, pos + 0, e.flags);
    put_u64(bytes, pos + 2, e.expanded_size);
    put_u64(bytes, pos + 10, e.compressed_size);
    put_u64(bytes, pos + 18, e.data_offset);
    put_array(bytes, pos + 26, e.md5);
    put_array(bytes, pos + 42, e.unused_42);
    put_u32(bytes, pos + 58, e.name_offset);
    put_u16(bytes, pos + 62, e.directory_index);
    put_u32(bytes, pos + 64, e.attributes);
    put_u16(bytes, pos + 68, e.dos_date);
    put_u16(bytes, pos + 70, e.dos_time);
    put_u32(bytes, pos + 72, e.unused_72);
    put_u32(bytes, pos + 76, e.link_previous);
    put_u32(bytes, pos + 80, e.link_next);
    put_u8(bytes, pos + 84, e.link_flags);
    put_u16(bytes, pos + 85, e.volume);
}

Entry decode_entry(const std::vector<std::uint8_t>& bytes, std::size_t pos) {
    return Entry{
        .flags = get_u16(bytes, pos + 0),
        .expanded_size = get_u64(bytes, pos + 2),
        .compressed_size = get_u64(bytes, pos + 10),
        .data_offset = get_u64(bytes, pos + 18),
        .md5 = get_array<16>(bytes, pos + 26),
        .unused_42 = get_array<16>(bytes, pos + 42),
        .name_offset = get_u32(bytes, pos + 58),
        .directory_index = get_u16(bytes, pos + 62),
        .attributes = get_u32(bytes, pos + 64),
        .dos_date = get_u16(bytes, pos + 68),
        .dos_time = get_u16(bytes, pos + 70),
        .unused_72 = get_u32(bytes, pos + 72),
        .link_previous = get_u32(bytes, pos + 76),
        .link_next = get_u32(bytes, pos + 80),
        .link_flags = get_u8(bytes, pos + 84),
        .volume = get_u16(bytes, pos + 85),
    };
}

// Expects the block at offset 0 of header. Counts are not checked in advance: one that is too
// large leads to a read past the end, and that throws out_of_range.
FileTable read_file_table(const std::vector<std::uint8_t>& header) {
    FileTable table;
    table.block = decode_block(header);
    const std::size_t descriptor = table.block.descriptor_offset;
    // The file table has its own base, and the offsets in it count from there, not from the
    // descriptor. With the descriptor at 512 and 700 stored at its offset 12, start is 1212.
    const std::size_t start = descriptor + get_u32(header, descriptor + 12);
    const std::uint16_t directory_count = get_u16(header, descriptor + 28);
    const std::uint32_t file_count = get_u32(header, descriptor + 40);
    const std::size_t entries = start + get_u32(header, descriptor + 44);
    // The table begins with one 32-bit string offset per directory. With start at 1212, directory
    // 2 has its offset at 1220, and a value of 40 there means its name is at 1252.
    for (std::uint16_t i = 0; i < directory_count; ++i)
        table.directories.push_back(get_string(header, start + get_u32(header, start + 4 * i)));
    for (std::uint32_t i = 0; i < file_count; ++i) {
        // Entries are packed without gaps, so entry 3 begins 261 bytes after the first.
        const Entry e = decode_entry(header, entries + ENTRY_SIZE * i);
        table.entries.push_back(e);
        // The name offset of a vacant entry is not followed. An empty name is still added, so
        // names[i] belongs to entries[i].
        table.names.push_back((e.flags & FLAG_VACANT) ? ""
                                                      : get_string(header, start + e.name_offset));
    }
    return table;
}

}  // namespace is6cab::testing
