#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "cabset/cabinet_set.hpp"

// An index of one held volume's stored data by offset, so that a removal costs what it
// removes. The catalogue's offsets of the entries in such a volume, and its block's offsets of
// the pieces that run on, stay as the index first saw them (their base) while the edit goes
// on: each cut lowers everything behind it at once, as a sum kept per position, and the
// offsets are settled when the edit writes the volume out, each lowered by the gaps before it.
//
// Only a volume whose pieces lie one after the other is indexed: each piece inside the volume,
// behind its block, none beginning inside another, and the pieces that share a start of one
// size (or empty). For such a volume a cut is the piece's own bytes, and its data, and every
// offset, end where taking one removal at a time over the whole table would leave them. A
// volume where that does not hold is not indexed and goes the table's way.
namespace is6cab {

// The pieces of the volume that begin at one offset: the entries and block pieces that hold
// them (`full` of `size` bytes, `empty` of none), and where their bytes lie on disk.
struct StoredGroup {
    std::uint64_t base = 0;
    std::uint64_t disk = 0;
    std::uint64_t size = 0;
    std::uint32_t full = 0;
    std::uint32_t empty = 0;

    std::uint64_t held_size() const { return full > 0 ? size : 0; }
    bool live() const { return full + empty > 0; }
};

class VolumeContents {
  public:
    // The index of volume `number` (`block`, `length` bytes, each byte where it lies on disk),
    // or none when its pieces do not lie one after the other.
    static std::optional<VolumeContents> index(const CabinetSet& set, std::uint32_t number,
                                               const HeaderBlock& block, std::uint64_t length);

    // Where a base offset lies in the volume as the edit has it now.
    std::uint64_t current(std::uint64_t base) const;
    // The group that begins at `base`, if any.
    std::optional<std::uint32_t> group_at(std::uint64_t base) const;
    const StoredGroup& group(std::uint32_t rank) const { return groups_[rank]; }
    std::uint64_t current_of(std::uint32_t rank) const;
    // The highest group that still holds something.
    std::optional<std::uint32_t> top() const;

    // A holder of `size` bytes at `base` is gone, or comes: false when the groups do not
    // allow it (nothing changes then).
    bool forget(std::uint64_t base, std::uint64_t size);
    bool hold(std::uint64_t base, std::uint64_t size);
    // Everything behind group `rank` is lowered by `gap`.
    void lower_behind(std::uint32_t rank, std::uint64_t gap);
    // New data of `size` bytes at `at` in the volume, at `disk` in the file: its base.
    std::uint64_t appended(std::uint64_t at, std::uint64_t disk, std::uint64_t size);

  private:
    // The first group whose base is not below `base`.
    std::uint32_t rank_of(std::uint64_t base) const;
    std::uint64_t lowered(std::uint32_t rank) const;
    void grow(std::size_t points);
    void set_live(std::uint32_t rank);

    std::vector<StoredGroup> groups_;  // in the order of their bases
    // The sum of the gaps below each rank, as a Fenwick tree over `points_`.
    std::vector<std::uint64_t> points_;
    std::vector<std::uint64_t> tree_;
    std::set<std::uint32_t> live_;
};

}  // namespace is6cab
