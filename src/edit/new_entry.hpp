#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "cabset/dos_time.hpp"
#include "edit/transaction/edit_transaction.hpp"

// The entry a new file of a group takes, and what the entry records of its disk file.
namespace is6cab {

// The index of a cleared entry in the range of the group at `group_position`: its first
// vacant entry (which keeps its volume), else a new entry inserted right behind the range,
// every later index of the catalogue and of the volume blocks the edit holds moving up by one.
std::uint32_t new_descriptor_in_group(EditTransaction& edit, std::size_t group_position);

// The attributes a disk file is recorded with: archive, and read-only when its owner may
// not write it. A file that cannot be examined draws a warning and counts as writable.
std::uint32_t file_attributes_of(const std::string& disk_path);

// A disk file's modification time (UTC) as a DOS date and time, clamped to the dates one
// can hold. A file that cannot be examined draws a warning and gets both words 0.
DosDateTime file_dos_time_of(const std::string& disk_path);

}  // namespace is6cab
