#include "edit/plan/compaction.hpp"

#include <algorithm>

#include "cabset/bytes.hpp"

namespace is6cab {
namespace {

bool lies_in(const FileDescriptor& file, std::uint32_t number) {
    return !file.is_vacant() && file.volume == number;
}

bool is_continuing_last_file(const HeaderBlock& block, std::uint32_t index) {
    return block.common.last_file_continues() && block.volume.last_file_index == index;
}

// A descriptor's stored data in this volume: for the file that runs on into the next volume
// the piece that the last-file fields give, as a reader takes it, whatever its own offset says.
VolumePiece piece_here(const HeaderBlock& block, const FileDescriptor& file, std::uint32_t index) {
    if (is_continuing_last_file(block, index))
        return {block.volume.last_file_offset, block.volume.last_file_size_compressed};
    return {file.data_offset, file.compressed_size};
}

bool fits(std::uint64_t offset, std::uint64_t size, std::uint64_t length) {
    return offset >= HEADER_BLOCK_SIZE && offset <= length && size <= length - offset;
}

}  // namespace

VolumeCut plan_volume_cut(const CabinetSet& set, std::uint32_t number, const HeaderBlock& block,
                          std::uint64_t length, std::uint64_t start, std::uint64_t size,
                          std::uint32_t removed_index) {
    // A zero-size entry can be left pointing past the end of its volume (a compaction that
    // moves nothing need not lower its offset): it holds no bytes, so it is cut at the end
    // when removed, and bounds nothing when kept.
    if (size == 0 && start > length) start = length;
    if (!fits(start, size, length)) throw DamagedSet("removed data outside its volume");
    VolumeCut cut{start, start + size, start + size};

    auto keep = [&](std::uint64_t offset, std::uint64_t piece_size) {
        if (offset < start || (piece_size == 0 && offset > length)) return;
        if (!fits(offset, piece_size, length)) throw DamagedSet("stored data outside its volume");
        if (offset > start) cut.next = std::min(cut.next, offset);
        cut.tail = std::max(cut.tail, offset + piece_size);
    };
    for (std::uint32_t i = 0; i < set.files.size(); ++i) {
        const FileDescriptor& file = set.files[i];
        if (i == removed_index || !lies_in(file, number)) continue;
        const VolumePiece piece = piece_here(block, file, i);
        keep(piece.offset, piece.size);
    }
    if (block.common.first_file_continued())
        keep(block.volume.first_file_offset, block.volume.first_file_size_compressed);
    return cut;
}

void lower_offsets_behind_cut(CabinetSet& set, std::uint32_t number, HeaderBlock& block,
                              const VolumeCut& cut, std::uint32_t removed_index) {
    const std::uint64_t gap = cut.gap();
    if (gap == 0) return;
    VolumeHeader& header = block.volume;
    for (std::uint32_t i = 0; i < set.files.size(); ++i) {
        FileDescriptor& file = set.files[i];
        if (i == removed_index || !lies_in(file, number) || file.data_offset <= cut.start) continue;
        file.data_offset -= gap;
    }
    // The pieces follow on their own: a reader takes them from these fields.
    if (block.common.last_file_continues() && header.last_file_index != removed_index &&
        header.last_file_offset > cut.start)
        header.last_file_offset -= gap;
    if (block.common.first_file_continued() && header.first_file_offset > cut.start)
        header.first_file_offset -= gap;
}

std::optional<IndexedCut> plan_indexed_cut(const VolumeContents& contents, std::uint64_t base,
                                           std::uint64_t size) {
    const std::optional<std::uint32_t> rank = contents.group_at(base);
    if (!rank) return std::nullopt;
    const StoredGroup& group = contents.group(*rank);
    // A piece that another entry holds as well would stay behind over what moves down.
    if (size == 0 ? group.empty == 0 : group.full != 1 || group.size != size) return std::nullopt;
    IndexedCut plan{*rank, base, size, {}, group.disk + size};
    const std::uint64_t start = contents.current_of(*rank);
    plan.cut = {start, start + size, start + size};
    // The pieces lie one after the other: the data kept behind the hole ends where the
    // highest group that still holds something ends, and nothing lies inside the hole.
    // The removed piece's own group counts by what its other holders keep.
    const std::optional<std::uint32_t> top = contents.top();
    if (top && *top >= *rank) {
        const StoredGroup& last = contents.group(*top);
        const std::uint64_t held =
            *top == *rank ? (size == 0 ? group.held_size() : 0) : last.held_size();
        const std::uint64_t end = contents.current_of(*top) + held;
        if (end >= plan.cut.tail) {
            plan.cut.tail = end;
            plan.kept_on_disk_to = last.disk + held;
        }
    }
    return plan;
}

void apply_indexed_cut(EditedVolume& volume, VolumeContents& contents, const IndexedCut& plan) {
    const StoredGroup& group = contents.group(plan.rank);
    const std::uint64_t disk = group.disk;
    contents.forget(plan.base, plan.size);
    if (plan.size > 0) {
        contents.lower_behind(plan.rank, plan.size);
        volume.drop_on_disk(disk, disk + plan.size);
    }
    volume.drop_on_disk(plan.kept_on_disk_to, volume.disk_end());
    volume.set_indexed_length(plan.cut.start + plan.cut.moved());
}

}  // namespace is6cab
