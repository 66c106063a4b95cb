#pragma once

#include <cstdint>
#include <vector>

#include "cabset/cabinet_set.hpp"

// What converting a set to a single volume will do, worked out and checked against the
// volume blocks before any byte moves.
namespace is6cab {

// One step of the conversion, in the order the walk over the file table takes them.
struct ConversionStep {
    enum class Kind {
        copy,     // append `size` bytes of volume `volume` at `offset` to the end of volume 2
        release,  // no later step reads volume `volume`: close it, delete it when above 2
    };
    Kind kind = Kind::copy;
    std::uint32_t volume = 0;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

struct ConversionPlan {
    std::uint32_t first_file = 0;  // volume 2's last file: the walk starts there
    std::vector<ConversionStep> steps;
    // The new data_offset of each file from first_file on (index - first_file).
    std::vector<std::uint64_t> new_offsets;
    // The entries before first_file that named a volume above 2, with their new data_offset
    // in volume 2.
    struct EarlierEntry {
        std::uint32_t index = 0;
        std::uint64_t data_offset = 0;
    };
    std::vector<EarlierEntry> earlier;
    // The walk moves the file that continues from volume 1 into volume 2: volume 2 no longer
    // holds a piece of it.
    bool clears_first_file_piece = false;
};

// Plans moving the data of every file from volume 2's last file on behind the data of
// volume 2 (`volume_2`, its block; `volume_2_end`, its length), then the data of every file
// before it that lies in a volume above 2 (a patch stores new data at the end of the highest
// volume), in table order. Each file's data is taken piece by piece from the volumes it
// spans, as extraction reads it; a file that runs on from the end of volume 2 keeps its
// first piece where it is and gets the rest behind it. A volume above 2 is released
// (deleted) right behind the last copy from it, and so is every other volume above 2 of the
// set, holding no file's data any more, at the end.
//
// The catalogue is checked against the volume blocks, which are read here (read-only) for
// every volume the data comes from: a file's data must run on only into volumes that say
// they continue it, every piece must lie inside its volume, and no file that begins in
// volume 1 or 2 before the walk may read on into a volume that is deleted. Anything else
// ends with DamagedSet, before anything is written.
ConversionPlan plan_single_volume(const CabinetSet& set, const HeaderBlock& volume_2,
                                  std::uint64_t volume_2_end);

}  // namespace is6cab
