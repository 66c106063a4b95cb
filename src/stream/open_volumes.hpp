#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "cabset/cabinet_set.hpp"

// The volume a run over the set's files read last, kept open: a file whose data lies in the
// volume of the file before costs no open. It is taken again only where a fresh open would
// read the same. The run writes none of the set's files, and other commands that write keep
// off the set while it runs; but a run may write a file that has a volume's name, where the
// set misses that volume or has it in another letter case. After such a file, the volume's
// path must still name the kept file, and its block is read again.
namespace is6cab {

class OpenVolumes {
  public:
    explicit OpenVolumes(const CabinetSet& set) : set_(set) {}
    OpenVolumes(const OpenVolumes&) = delete;
    OpenVolumes& operator=(const OpenVolumes&) = delete;

    // As open_volume_and_read_header for a "cab" read-only: a volume that cannot be opened
    // ends the run (exit code 2), and a block that fails a check draws its warnings.
    std::shared_ptr<OpenedVolume> open(std::uint32_t number);
    // As open_volume_quietly: null where open would end the run or warn.
    std::shared_ptr<OpenedVolume> open_quietly(std::uint32_t number);
    // The run is about to write the file `path` (the program's backslash form).
    void writing(std::string_view path);

  private:
    // The kept volume when it is volume `number` and reads as a fresh open would, its block
    // read again; null otherwise.
    std::shared_ptr<OpenedVolume> kept(std::uint32_t number);

    const CabinetSet& set_;
    // One, so that no more volumes are open at once than the readers hold.
    std::shared_ptr<OpenedVolume> kept_;
    // Whether a file with the kept volume's name was written since it was opened or checked.
    bool written_over_ = false;
};

}  // namespace is6cab
