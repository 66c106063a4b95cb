/*
 * Converts the 84-byte block at the start of a header or volume file to and from HeaderBlock, and
 * picks from it the piece of a file that crosses a volume boundary. One layout function serves
 * both directions. continued_piece needs both halves of the block: the flags come from the common
 * part, the indices, offsets and sizes from the volume part.
 */
#include "cabset/header_block.hpp"

#include "cabset/record_layout.hpp"

namespace is6cab {
namespace {

template <class Io, class Block>
void header_block_layout(Io& io, Block& block) {
    // The common part fills bytes 0 to 19 and the volume part 20 to 83. The last field starts at
    // 76 and takes eight bytes, so the block has no gaps.
    io.field(0, block.common.signature);
    io.field(4, block.common.version);
    io.field(8, block.common.volume_info);
    io.field(12, block.common.cab_descriptor_offset);
    io.field(16, block.common.cab_descriptor_size);
    io.field(20, block.volume.volume_data_offset);
    io.field(28, block.volume.first_file_index);
    io.field(32, block.volume.last_file_index);
    io.field(36, block.volume.first_file_offset);
    io.field(44, block.volume.first_file_size_expanded);
    io.field(52, block.volume.first_file_size_compressed);
    io.field(60, block.volume.last_file_offset);
    io.field(68, block.volume.last_file_size_expanded);
    io.field(76, block.volume.last_file_size_compressed);
}

}  // namespace

HeaderBlock read_header_block(std::span<const std::uint8_t, HEADER_BLOCK_SIZE> bytes) {
    return read_record<HeaderBlock>(bytes, 0, HEADER_BLOCK_SIZE,
                                    [](auto& io, auto& b) { header_block_layout(io, b); });
}

HeaderBlockBytes write_header_block(const HeaderBlock& block) {
    HeaderBlockBytes bytes{};
    write_record(std::span<std::uint8_t>(bytes), 0, block,
                 [](auto& io, auto& b) { header_block_layout(io, b); });
    return bytes;
}

std::optional<VolumePiece> continued_piece(const HeaderBlock& block, std::uint32_t file_index) {
    const CommonHeader& common = block.common;
    const VolumeHeader& header = block.volume;
    // A file that runs through a whole volume is both its first and its last file; the
    // first-file fields describe it then.
    if (file_index == header.first_file_index && common.first_file_continued())
        return VolumePiece{header.first_file_offset, header.first_file_size_compressed};
    // Also reached by a file that is both first and last but starts in this volume: only its
    // continuation flag is set, so the last-file fields describe it.
    if (file_index == header.last_file_index && common.last_file_continues())
        return VolumePiece{header.last_file_offset, header.last_file_size_compressed};
    // A matching index alone is not enough: without its flag the file does not cross that
    // boundary.
    return std::nullopt;
}

}  // namespace is6cab
