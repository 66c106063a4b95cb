#include "cabset/header_block.hpp"

#include "cabset/bytes.hpp"

namespace is6cab {

HeaderBlock read_header_block(std::span<const std::uint8_t, HEADER_BLOCK_SIZE> bytes) {
    ByteReader in(bytes);
    HeaderBlock block;
    block.common.signature = in.u32(0);
    block.common.version = in.u32(4);
    block.common.volume_info = in.u32(8);
    block.common.cab_descriptor_offset = in.u32(12);
    block.common.cab_descriptor_size = in.u32(16);
    VolumeHeader& v = block.volume;
    v.volume_data_offset = in.u64(20);
    v.first_file_index = in.u32(28);
    v.last_file_index = in.u32(32);
    v.first_file_offset = in.u64(36);
    v.first_file_size_expanded = in.u64(44);
    v.first_file_size_compressed = in.u64(52);
    v.last_file_offset = in.u64(60);
    v.last_file_size_expanded = in.u64(68);
    v.last_file_size_compressed = in.u64(76);
    return block;
}

HeaderBlockBytes write_header_block(const HeaderBlock& block) {
    HeaderBlockBytes bytes{};
    ByteWriter out(bytes);
    out.u32(0, block.common.signature);
    out.u32(4, block.common.version);
    out.u32(8, block.common.volume_info);
    out.u32(12, block.common.cab_descriptor_offset);
    out.u32(16, block.common.cab_descriptor_size);
    const VolumeHeader& v = block.volume;
    out.u64(20, v.volume_data_offset);
    out.u32(28, v.first_file_index);
    out.u32(32, v.last_file_index);
    out.u64(36, v.first_file_offset);
    out.u64(44, v.first_file_size_expanded);
    out.u64(52, v.first_file_size_compressed);
    out.u64(60, v.last_file_offset);
    out.u64(68, v.last_file_size_expanded);
    out.u64(76, v.last_file_size_compressed);
    return bytes;
}

}  // namespace is6cab
