#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace is6cab {

inline constexpr std::size_t BUCKET_COUNT = 71;
inline constexpr std::size_t BUCKET_ENTRY_SIZE = 12;
// The interpreted fields end with setup_type_table_offset at 630..633.
inline constexpr std::size_t CAB_DESCRIPTOR_MIN_SIZE = 634;

// The interpreted fields of the descriptor block. The block itself stays a byte image
// that is written back whole, so the bytes between these fields travel unchanged.
struct CabDescriptor {
    std::uint32_t file_table_offset = 0;
    std::uint32_t file_table_size = 0;
    std::uint32_t file_table_size_copy = 0;
    std::uint16_t directory_count = 0;
    std::uint32_t directory_offsets_size = 0;
    std::uint32_t file_count = 0;
    std::uint32_t descriptor_table_offset = 0;
    std::array<std::uint32_t, BUCKET_COUNT> file_group_buckets{};
    std::array<std::uint32_t, BUCKET_COUNT> component_buckets{};
    std::uint32_t setup_type_table_offset = 0;
};

CabDescriptor read_cab_descriptor(std::span<const std::uint8_t> image);
// Writes the interpreted fields into the image, leaving every other byte as it is.
void write_cab_descriptor(const CabDescriptor& descriptor, std::span<std::uint8_t> image);

// One link of a bucket chain of file group or component records.
struct BucketEntry {
    std::uint32_t record_offset = 0;
    std::uint32_t next_offset = 0;  // 0 ends the chain
};
BucketEntry read_bucket_entry(std::span<const std::uint8_t> image, std::uint32_t offset);

// The setup type block: a count and the offset of that many record offsets.
struct SetupTypeBlock {
    std::uint32_t count = 0;
    std::uint32_t table_offset = 0;
};
SetupTypeBlock read_setup_type_block(std::span<const std::uint8_t> image, std::uint32_t offset);

}  // namespace is6cab
