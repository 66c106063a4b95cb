#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace is6cab {

inline constexpr std::size_t FILE_DESCRIPTOR_SIZE = 87;

// Bits of FileDescriptor::flags; other bits are written back as read.
inline constexpr std::uint16_t FILE_SPLIT = 1;
inline constexpr std::uint16_t FILE_SCRAMBLED = 2;
inline constexpr std::uint16_t FILE_COMPRESSED = 4;
inline constexpr std::uint16_t FILE_VACANT = 8;

// Bits of FileDescriptor::link_flags.
inline constexpr std::uint8_t LINK_HAS_PREVIOUS = 1;
inline constexpr std::uint8_t LINK_HAS_NEXT = 2;

inline constexpr std::uint32_t ATTRIBUTE_READ_ONLY = 0x01;
inline constexpr std::uint32_t ATTRIBUTE_HIDDEN = 0x02;
inline constexpr std::uint32_t ATTRIBUTE_SYSTEM = 0x04;
inline constexpr std::uint32_t ATTRIBUTE_ARCHIVE = 0x20;

// One entry of the file table. In memory a non-vacant entry carries its name as a
// string; `name_offset` is rewritten when the table is saved.
struct FileDescriptor {
    std::uint16_t flags = 0;
    std::uint64_t expanded_size = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t data_offset = 0;
    std::array<std::uint8_t, 16> md5{};
    std::array<std::uint8_t, 16> reserved_42{};  // not interpreted
    std::uint32_t name_offset = 0;
    std::uint16_t directory_index = 0;
    std::uint32_t attributes = 0;
    std::uint16_t dos_date = 0;
    std::uint16_t dos_time = 0;
    std::array<std::uint8_t, 4> reserved_72{};  // not interpreted
    std::uint32_t link_previous = 0;
    std::uint32_t link_next = 0;
    std::uint8_t link_flags = 0;
    std::uint16_t volume = 0;

    std::string name;
    // With a code page, the name's bytes in the set (`name` is their UTF-8); empty otherwise.
    std::string stored_name;

    bool is_vacant() const { return flags & FILE_VACANT; }
    bool is_compressed() const { return flags & FILE_COMPRESSED; }
    bool is_scrambled() const { return flags & FILE_SCRAMBLED; }
    bool is_split() const { return flags & FILE_SPLIT; }
    bool has_previous() const { return link_flags & LINK_HAS_PREVIOUS; }
    bool has_next() const { return link_flags & LINK_HAS_NEXT; }
    // The bytes of stored data to read: an entry whose data offset is 0 has none, whatever
    // its sizes say.
    std::uint64_t stored_size() const { return data_offset == 0 ? 0 : compressed_size; }
};

using FileDescriptorBytes = std::array<std::uint8_t, FILE_DESCRIPTOR_SIZE>;

// The name is neither read nor written here: it lives elsewhere in the file table.
FileDescriptor read_file_descriptor(std::span<const std::uint8_t, FILE_DESCRIPTOR_SIZE> bytes);
FileDescriptorBytes write_file_descriptor(const FileDescriptor& file);

// The entry whose volume, offset and size locate the stored data that entry `index`
// shares: follow link_previous while the entry reached has has_previous. A chain that
// loops or leaves the table is damage.
std::uint32_t data_holder(std::span<const FileDescriptor> files, std::uint32_t index);

}  // namespace is6cab
