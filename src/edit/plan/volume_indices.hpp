#pragma once

#include <cstdint>

#include "edit/transaction/edit_transaction.hpp"

namespace is6cab {

// How a file index given to shift_volume_file_indices compares with an index in a volume
// header, judged on the signed 32-bit difference (given index minus header index) against
// zero: `less` holds when the given index is the smaller one.
enum class IndexRelation { less, greater, not_equal, less_or_equal, equal, greater_or_equal };

bool relation_holds(IndexRelation relation, std::uint32_t given, std::uint32_t header_index);

// Adds `delta` (modulo 2^32) to each first_file_index and last_file_index of the volume
// blocks that the edit holds for which `relation` (file_index, header index) holds. From
// `start_volume` on, the walk visits every volume up to the highest in use and further while the
// last visited volume's last file continues; with `equal` it follows only the volumes that the data
// of file_index spans.
void shift_volume_file_indices(EditTransaction& edit, std::uint32_t start_volume,
                               std::uint32_t file_index, IndexRelation relation,
                               std::uint32_t delta);

}  // namespace is6cab
