#pragma once

#include <cstdint>
#include <optional>

#include "cabset/cabinet_set.hpp"
#include "edit/transaction/edited_volume.hpp"

// Taking a stretch of stored bytes out of one volume: the hole closes as the data behind
// it moves down, and every offset that pointed behind the hole follows.
namespace is6cab {

// Plans taking [start, start + size) out of `volume` for file `removed_index`. The data
// kept is every other piece of the volume that begins at or behind start: the data of each
// descriptor in this volume (for the file that runs on into the next volume, its piece
// here), and the piece of a file continued from the previous volume. A piece that begins
// exactly at start belongs to the data kept too (as beside a zero-size file), so it is
// never truncated away. The removed bytes and every piece kept must lie inside the volume
// and behind its block (a zero-size piece past the end holds nothing and counts nowhere);
// a catalogue that says otherwise is damage, found here, before anything is written. The
// volume is number `number` with `block`, `length` bytes long.
VolumeCut plan_volume_cut(const CabinetSet& set, std::uint32_t number, const HeaderBlock& block,
                          std::uint64_t length, std::uint64_t start, std::uint64_t size,
                          std::uint32_t removed_index);

// The offsets that a cut lowers: those of the descriptors in volume `number` that pointed
// behind the start, and of the pieces in its `block`.
void lower_offsets_behind_cut(CabinetSet& set, std::uint32_t number, HeaderBlock& block,
                              const VolumeCut& cut, std::uint32_t removed_index);

// A cut planned through the volume's index (edit/transaction/volume_contents.hpp): the same
// cut as plan_volume_cut's, found from the groups that bound it.
struct IndexedCut {
    std::uint32_t rank = 0;  // the group the removed piece belongs to
    std::uint64_t base = 0;
    std::uint64_t size = 0;
    VolumeCut cut;
    std::uint64_t kept_on_disk_to = 0;  // on disk, nothing behind this is kept
};

// Plans taking the piece of `size` bytes at `base` out of the indexed volume; none when the
// index cannot tell the cut (the piece is not one it holds alone).
std::optional<IndexedCut> plan_indexed_cut(const VolumeContents& contents, std::uint64_t base,
                                           std::uint64_t size);
// Takes the planned piece out: the groups behind it are lowered, its bytes dropped.
void apply_indexed_cut(EditedVolume& volume, VolumeContents& contents, const IndexedCut& cut);

}  // namespace is6cab
