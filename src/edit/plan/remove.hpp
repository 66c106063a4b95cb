#pragma once

#include <cstdint>

#include "edit/plan/link_referrers.hpp"
#include "edit/transaction/edit_transaction.hpp"

namespace is6cab {

// Takes the stored data of file `file_index` out of the set: its sizes come off its group's
// totals, it leaves any chain of entries that share one stored data (whose other members
// keep the data, a head's next member taking over all that it was read through), and when it owns
// its data alone the bytes are cut out of the volumes that hold them, the data behind them moving
// down. The entry's own flags, sizes, offset, digest, name and volume stay for the caller to set.
// Link indices, offsets and volume numbers are checked before use: a damaged catalogue ends with
// DamagedSet, found before any volume is written where the damage can be seen beforehand. The
// volumes change as the edit holds them, to be written out when it commits. `links` tells the
// entries that read through this one without its linking to them (damage, as they would be
// left without data).
void remove_file_data(EditTransaction& edit, LinkReferrers& links, std::uint32_t file_index);

// After remove_file_data, for an entry that stays with no data where its data began (sizes 0,
// offset and volume kept): its volume counts it as an empty piece from here on.
void keep_entry_without_data(EditTransaction& edit, std::uint32_t file_index);

}  // namespace is6cab
