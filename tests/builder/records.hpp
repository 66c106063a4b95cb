#pragma once

// Byte-level pieces of the cabinet format as the tests see them: little-endian access, the
// 84-byte block, the 87-byte file entry, and a small reader of a header's file table, so tests
// can check what a command wrote without the code under test.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace is6cab::testing {

inline constexpr std::uint32_t SIGNATURE = 0x28635349;
inline constexpr std::uint32_t VERSION = 0x01000004;  // bit 24 marks the format
inline constexpr std::size_t BLOCK_SIZE = 84;
inline constexpr std::size_t ENTRY_SIZE = 87;
inline constexpr std::size_t DESCRIPTOR_FIXED_SIZE = 634;
inline constexpr std::size_t BUCKET_COUNT = 71;
inline constexpr std::uint32_t GROUP_BUCKETS = 62;
inline constexpr std::uint32_t COMPONENT_BUCKETS = 346;

inline constexpr std::uint16_t FLAG_SPLIT = 1;
inline constexpr std::uint16_t FLAG_SCRAMBLED = 2;
inline constexpr std::uint16_t FLAG_COMPRESSED = 4;
inline constexpr std::uint16_t FLAG_VACANT = 8;
inline constexpr std::uint8_t LINK_HAS_PREVIOUS = 1;
inline constexpr std::uint8_t LINK_HAS_NEXT = 2;
inline constexpr std::uint32_t FIRST_FILE_CONTINUED = 1;
inline constexpr std::uint32_t LAST_FILE_CONTINUES = 2;

// Writers grow the vector when the field lies past its end; readers throw std::out_of_range.
void put_u8(std::vector<std::uint8_t>& bytes, std::size_t pos, std::uint8_t value);
void put_u16(std::vector<std::uint8_t>& bytes, std::size_t pos, std::uint16_t value);
void put_u32(std::vector<std::uint8_t>& bytes, std::size_t pos, std::uint32_t value);
void put_u64(std::vector<std::uint8_t>& bytes, std::size_t pos, std::uint64_t value);
void put_bytes(std::vector<std::uint8_t>& bytes, std::size_t pos, const std::uint8_t* data,
               std::size_t n);
std::uint8_t get_u8(const std::vector<std::uint8_t>& bytes, std::size_t pos);
std::uint16_t get_u16(const std::vector<std::uint8_t>& bytes, std::size_t pos);
std::uint32_t get_u32(const std::vector<std::uint8_t>& bytes, std::size_t pos);
std::uint64_t get_u64(const std::vector<std::uint8_t>& bytes, std::size_t pos);
std::string get_string(const std::vector<std::uint8_t>& bytes, std::size_t pos);  // to the NUL

// The 84-byte block at the start of the header and of every volume.
struct Block {
    std::uint32_t signature = SIGNATURE;
    std::uint32_t version = VERSION;
    std::uint32_t volume_info = 0;
    std::uint32_t descriptor_offset = 0;
    std::uint32_t descriptor_size = 0;
    std::uint64_t volume_data_offset = 0;
    std::uint32_t first_file_index = 0;
    std::uint32_t last_file_index = 0;
    std::uint64_t first_file_offset = 0;
    std::uint64_t first_file_size_expanded = 0;
    std::uint64_t first_file_size_compressed = 0;
    std::uint64_t last_file_offset = 0;
    std::uint64_t last_file_size_expanded = 0;
    std::uint64_t last_file_size_compressed = 0;
    bool operator==(const Block&) const = default;
};
void encode_block(const Block& block, std::vector<std::uint8_t>& bytes, std::size_t pos = 0);
Block decode_block(const std::vector<std::uint8_t>& bytes, std::size_t pos = 0);

// The 87-byte FileDescriptor.
struct Entry {
    std::uint16_t flags = 0;
    std::uint64_t expanded_size = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t data_offset = 0;
    std::array<std::uint8_t, 16> md5{};
    std::array<std::uint8_t, 16> unused_42{};
    std::uint32_t name_offset = 0;
    std::uint16_t directory_index = 0;
    std::uint32_t attributes = 0;
    std::uint16_t dos_date = 0;
    std::uint16_t dos_time = 0;
    std::uint32_t unused_72 = 0;
    std::uint32_t link_previous = 0;
    std::uint32_t link_next = 0;
    std::uint8_t link_flags = 0;
    std::uint16_t volume = 0;
    bool operator==(const Entry&) const = default;
};
void encode_entry(const Entry& entry, std::vector<std::uint8_t>& bytes, std::size_t pos);
Entry decode_entry(const std::vector<std::uint8_t>& bytes, std::size_t pos);

// The file table of a header file as it lies on disk: directory names, entries, and the name
// of each non-vacant entry ("" for vacant ones).
struct FileTable {
    Block block{};
    std::vector<std::string> directories{};
    std::vector<Entry> entries{};
    std::vector<std::string> names{};
};
FileTable read_file_table(const std::vector<std::uint8_t>& header);

}  // namespace is6cab::testing
