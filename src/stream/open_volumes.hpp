#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "cabset/cabinet_set.hpp"

// The volumes a run over the set's files reads, each opened and its block read once while
// the run keeps it: a file whose data lies in the volume of the file before costs neither an
// open nor a read of the block. The run writes none of the set's files, and other commands
// keep off the set while it runs, so a volume kept open reads as one opened again would.
namespace is6cab {

class OpenVolumes {
  public:
    explicit OpenVolumes(const CabinetSet& set) : set_(set) {}
    OpenVolumes(const OpenVolumes&) = delete;
    OpenVolumes& operator=(const OpenVolumes&) = delete;

    // As open_volume_and_read_header for a "cab" read-only: a volume that cannot be opened
    // ends the run (exit code 2), and a block that fails a check draws its warnings at every
    // call, as a fresh open would.
    std::shared_ptr<OpenedVolume> open(std::uint32_t number);
    // As open_volume_quietly: null where open would end the run or warn.
    std::shared_ptr<OpenedVolume> open_quietly(std::uint32_t number);

  private:
    // A few, for the volumes of a file split across them and of the file read ahead.
    static constexpr std::size_t KEPT = 4;

    std::shared_ptr<OpenedVolume> kept(std::uint32_t number) const;
    void keep(std::shared_ptr<OpenedVolume> volume);

    const CabinetSet& set_;
    std::vector<std::shared_ptr<OpenedVolume>> kept_;  // the most recently opened last
};

}  // namespace is6cab
