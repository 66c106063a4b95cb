#pragma once

#include <cstdint>

#include "cabset/cabinet_set.hpp"

// Every change that an edit makes to the files of the set goes through one of these calls;
// no other editing code writes to a volume or to the header file. While an editing command
// runs, the calls go through its EditTransaction (edit/transaction.hpp), carried by the set
// and by every volume opened through it: the journal saves what a call is about to destroy,
// and cuts and deletions wait until the new catalogue is in place. Code that edits reads a
// volume's length through volume_length, which counts such a cut as done. Without a
// transaction (a volume opened on its own) the calls change the files at once.
namespace is6cab {

// The volume's length, a cut that waits for the end of the edit counted as done.
std::uint64_t volume_length(OpenedVolume& volume);

// The volume's 84-byte block, as held in `volume.block`, written over the one on disk.
void write_volume_block(OpenedVolume& volume);

// New data is about to be appended to the volume: returns where it begins, the volume's
// present end. The data itself is written behind that end by the data streams, and the
// store ends with truncate_volume; nothing the volume held before is written over.
std::uint64_t begin_append(OpenedVolume& volume);

// Copies `size` bytes of `source` at `offset` to the volume at `at`, its end (begin_append),
// and returns the new end. The source is another volume, or this volume's own bytes below
// `at`. The system copies the bytes where it can; a plain read and write loop takes what it
// leaves.
std::uint64_t append_copy(OpenedVolume& volume, std::uint64_t at, File& source,
                          std::uint64_t offset, std::uint64_t size);

// Copies `size` bytes at `from` down to `to` (below `from`) inside the volume. The copy runs
// forward in pieces, so a block that overlaps its new place arrives whole.
void move_block_down(OpenedVolume& volume, std::uint64_t from, std::uint64_t to,
                     std::uint64_t size);

// Cuts the volume at `length`; what lay behind is gone.
void truncate_volume(OpenedVolume& volume, std::uint64_t length);

// Removes volume file `number` (in an edit: once the new catalogue is in place). A file that
// cannot be removed is a warning, not a failure.
void delete_volume_file(const CabinetSet& set, std::uint32_t number);

// Writes the catalogue back to the header file and closes it: once per edit, at its end. In
// an edit the new catalogue goes to a file beside the header, which then takes its place.
void save_catalogue(CabinetSet& set);

}  // namespace is6cab
