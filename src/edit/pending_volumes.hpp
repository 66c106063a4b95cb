#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "cabset/cabinet_set.hpp"
#include "edit/compaction.hpp"

// The volumes of an edit that removes or replaces many files, changed in memory first and
// written once at the end. Each removal is planned and checked as if it were carried out at
// once, against the volume as the edit has left it so far; only the bytes stay where they
// are until the end, when every byte that is kept moves down once, into the place that all
// the removals together give it.
namespace is6cab {

// One volume as the edit has it so far: its block, its length, and where each of its bytes
// lies in the file on disk.
class PendingVolume {
  public:
    explicit PendingVolume(OpenedVolume opened);

    std::uint32_t number() const { return opened_.number; }
    // The block as the edit has changed it; written out at the end.
    HeaderBlock& block() { return opened_.block; }
    const HeaderBlock& block() const { return opened_.block; }
    std::uint64_t length() const { return length_; }

    // The hole [start, next) closes over the block [next, tail), and the volume ends behind it.
    void cut(const VolumeCut& cut);
    // The volume ends at `length`.
    void truncate(std::uint64_t length);

    // The volume on disk, for appending data behind everything it holds (begin_append).
    OpenedVolume& file() { return opened_; }
    // The `size` bytes just appended at `from` on disk are the volume's new end; returns
    // where they begin in the volume as the edit has it.
    std::uint64_t appended(std::uint64_t from, std::uint64_t size);

    // Moves every stretch that is kept down to its place, truncates, writes the block and
    // closes the volume.
    void write_out();

  private:
    // `size` bytes at `at` in the volume as the edit has it lie at `from` on disk. The
    // stretches are in the order of both positions, and none lies on disk below its place
    // (from >= at): removals only move data down, and new data goes behind everything.
    struct Stretch {
        std::uint64_t at;
        std::uint64_t from;
        std::uint64_t size;
    };

    OpenedVolume opened_;
    std::vector<Stretch> stretches_;
    std::uint64_t length_ = 0;
};

// The volumes of one edit, each opened the first time the edit needs it.
class PendingVolumes {
  public:
    explicit PendingVolumes(const CabinetSet& set) : set_(&set) {}
    PendingVolumes(const PendingVolumes&) = delete;
    PendingVolumes& operator=(const PendingVolumes&) = delete;

    // Volume `number`, opened for writing with its block read the first time. A block that
    // fails a check draws its warning at every call, as it does every time a volume is
    // opened and its block read.
    PendingVolume& open(std::uint32_t number);

    // Runs `edit`, which changes volume blocks on disk itself: the blocks held here are
    // written before it and read again after it, also when it stops part-way.
    void edit_blocks_on_disk(const std::function<void()>& edit);

    // Writes every volume out; nothing is pending afterwards.
    void write_out();

  private:
    const CabinetSet* set_;
    std::map<std::uint32_t, PendingVolume> volumes_;
};

// Runs `edit` with its volume changes held in PendingVolumes when `hold` is set (else it gets
// none and writes each change at once), then writes them out. An edit that stops part-way
// writes nothing out: the transaction rolls back what reached the volumes.
void with_pending_volumes(const CabinetSet& set, bool hold,
                          const std::function<void(PendingVolumes*)>& edit);

}  // namespace is6cab
