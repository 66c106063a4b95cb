/*
 * Translates between the descriptor image and its interpreted fields, and reads the small link and
 * setup type blocks that those fields lead to.
 */
#include "cabset/cab_descriptor.hpp"

#include "cabset/bytes.hpp"
#include "cabset/record_layout.hpp"

namespace is6cab {
namespace {
// Each bucket array takes 71 * 4 = 284 bytes, so the first ends at 346, where the second starts,
// and the second ends at 630, where the setup type offset lies.
constexpr std::size_t FILE_GROUP_BUCKETS_AT = 62;
constexpr std::size_t COMPONENT_BUCKETS_AT = 346;

// Reading and writing share this one list of positions, so the two directions cannot drift apart.
template <class Io, class Descriptor>
void cab_descriptor_layout(Io& io, Descriptor& d) {
    io.field(12, d.file_table_offset);
    io.field(20, d.file_table_size);
    io.field(24, d.file_table_size_copy);
    io.field(28, d.directory_count);
    io.field(36, d.directory_offsets_size);
    io.field(40, d.file_count);
    io.field(44, d.descriptor_table_offset);
    for (std::size_t i = 0; i < BUCKET_COUNT; ++i) {
        io.field(FILE_GROUP_BUCKETS_AT + 4 * i, d.file_group_buckets[i]);
        io.field(COMPONENT_BUCKETS_AT + 4 * i, d.component_buckets[i]);
    }
    io.field(630, d.setup_type_table_offset);
}

}  // namespace

CabDescriptor read_cab_descriptor(std::span<const std::uint8_t> image) {
    return read_record<CabDescriptor>(image, 0, CAB_DESCRIPTOR_MIN_SIZE,
                                      [](auto& io, auto& d) { cab_descriptor_layout(io, d); });
}

void write_cab_descriptor(const CabDescriptor& descriptor, std::span<std::uint8_t> image) {
    write_record(image, 0, descriptor, [](auto& io, auto& d) { cab_descriptor_layout(io, d); });
}

BucketEntry read_bucket_entry(std::span<const std::uint8_t> image, std::uint32_t offset) {
    ByteReader in(image);
    // Checks all 12 bytes of the entry, although its first four are not interpreted.
    in.bytes(offset, BUCKET_ENTRY_SIZE);
    // The ull keeps the sum in 64 bits, so an offset near the 32-bit limit fails the bounds check
    // instead of wrapping to the start.
    return {in.u32(offset + 4ull), in.u32(offset + 8ull)};
}

SetupTypeBlock read_setup_type_block(std::span<const std::uint8_t> image, std::uint32_t offset) {
    ByteReader in(image);
    return {in.u32(offset), in.u32(offset + 4ull)};
}

}  // namespace is6cab
