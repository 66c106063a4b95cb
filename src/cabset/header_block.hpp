#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace is6cab {

inline constexpr std::size_t HEADER_BLOCK_SIZE = 84;
inline constexpr std::uint32_t CAB_SIGNATURE = 0x28635349;  // "ISc("
inline constexpr std::uint32_t CAB_VERSION_BIT = 0x01000000;
inline constexpr std::uint32_t FIRST_FILE_CONTINUED = 1;
inline constexpr std::uint32_t LAST_FILE_CONTINUES = 2;

// Bytes 0 to 19 of the block at the start of every header and volume file.
struct CommonHeader {
    std::uint32_t signature = 0;
    std::uint32_t version = 0;
    // Only the first byte's two low bits mean anything; the rest is written back as read.
    std::uint32_t volume_info = 0;
    std::uint32_t cab_descriptor_offset = 0;
    std::uint32_t cab_descriptor_size = 0;

    bool first_file_continued() const { return volume_info & FIRST_FILE_CONTINUED; }
    bool last_file_continues() const { return volume_info & LAST_FILE_CONTINUES; }
};

// Bytes 20 to 83: which files have data in this volume, and where the pieces of the
// files that cross into the previous or next volume lie.
struct VolumeHeader {
    std::uint64_t volume_data_offset = 0;
    std::uint32_t first_file_index = 0;
    std::uint32_t last_file_index = 0;
    std::uint64_t first_file_offset = 0;
    std::uint64_t first_file_size_expanded = 0;
    std::uint64_t first_file_size_compressed = 0;
    std::uint64_t last_file_offset = 0;
    std::uint64_t last_file_size_expanded = 0;
    std::uint64_t last_file_size_compressed = 0;
};

struct HeaderBlock {
    CommonHeader common;
    VolumeHeader volume;
};

using HeaderBlockBytes = std::array<std::uint8_t, HEADER_BLOCK_SIZE>;

HeaderBlock read_header_block(std::span<const std::uint8_t, HEADER_BLOCK_SIZE> bytes);
HeaderBlockBytes write_header_block(const HeaderBlock& block);

// Where a volume holds part of a file whose data crosses a volume boundary.
struct VolumePiece {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

// The piece of file `file_index` that this volume holds when the file continues from the
// previous volume or into the next one; none when the file, if it is here at all, lies
// whole in this volume at its descriptor's data_offset.
std::optional<VolumePiece> continued_piece(const HeaderBlock& block, std::uint32_t file_index);

}  // namespace is6cab
