#include "cabset/cab_descriptor.hpp"

#include "cabset/bytes.hpp"

namespace is6cab {
namespace {
constexpr std::size_t FILE_GROUP_BUCKETS_AT = 62;
constexpr std::size_t COMPONENT_BUCKETS_AT = 346;
}  // namespace

CabDescriptor read_cab_descriptor(std::span<const std::uint8_t> image) {
    ByteReader in(image);
    CabDescriptor d;
    d.file_table_offset = in.u32(12);
    d.file_table_size = in.u32(20);
    d.file_table_size_copy = in.u32(24);
    d.directory_count = in.u16(28);
    d.directory_offsets_size = in.u32(36);
    d.file_count = in.u32(40);
    d.descriptor_table_offset = in.u32(44);
    for (std::size_t i = 0; i < BUCKET_COUNT; ++i) {
        d.file_group_buckets[i] = in.u32(FILE_GROUP_BUCKETS_AT + 4 * i);
        d.component_buckets[i] = in.u32(COMPONENT_BUCKETS_AT + 4 * i);
    }
    d.setup_type_table_offset = in.u32(630);
    return d;
}

void write_cab_descriptor(const CabDescriptor& d, std::span<std::uint8_t> image) {
    ByteWriter out(image);
    out.u32(12, d.file_table_offset);
    out.u32(20, d.file_table_size);
    out.u32(24, d.file_table_size_copy);
    out.u16(28, d.directory_count);
    out.u32(36, d.directory_offsets_size);
    out.u32(40, d.file_count);
    out.u32(44, d.descriptor_table_offset);
    for (std::size_t i = 0; i < BUCKET_COUNT; ++i) {
        out.u32(FILE_GROUP_BUCKETS_AT + 4 * i, d.file_group_buckets[i]);
        out.u32(COMPONENT_BUCKETS_AT + 4 * i, d.component_buckets[i]);
    }
    out.u32(630, d.setup_type_table_offset);
}

BucketEntry read_bucket_entry(std::span<const std::uint8_t> image, std::uint32_t offset) {
    ByteReader in(image);
    in.bytes(offset, BUCKET_ENTRY_SIZE);
    return {in.u32(offset + 4ull), in.u32(offset + 8ull)};
}

SetupTypeBlock read_setup_type_block(std::span<const std::uint8_t> image, std::uint32_t offset) {
    ByteReader in(image);
    return {in.u32(offset), in.u32(offset + 4ull)};
}

}  // namespace is6cab
