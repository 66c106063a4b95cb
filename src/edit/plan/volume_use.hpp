#pragma once

#include <cstdint>
#include <vector>

#include "cabset/cabinet_set.hpp"
#include "cabset/records.hpp"
#include "edit/plan/link_referrers.hpp"
#include "edit/transaction/edit_transaction.hpp"

// What the choice of a volume for new data asks of the whole catalogue, kept up to date
// through an edit instead of found by a scan of the file table for every file stored.
namespace is6cab {

class VolumesInUse {
  public:
    explicit VolumesInUse(const CabinetSet& set);

    // The highest volume that an entry names (vacant ones too), at least 1.
    std::uint32_t highest() const;
    // Whether the first group in sorted order whose range holds entry `index` has an entry
    // (within the file table) that names a volume past 1.
    bool group_reaches_past_first(std::uint32_t index) const;

    // Entry `index` named volume `before` and now names `now`.
    void volume_changed(std::uint32_t index, std::uint16_t before, std::uint16_t now);
    // The file table or the group ranges changed: everything is counted afresh.
    void recount();

  private:
    struct Range {
        std::uint64_t first;
        std::uint64_t end;  // within the file table
    };

    const CabinetSet* set_;
    std::vector<std::uint32_t> entries_in_volume_;  // by volume number
    std::uint32_t highest_ = 1;
    FileGroupLookup groups_;
    std::vector<Range> ranges_;              // by group position
    std::vector<std::uint32_t> past_first_;  // entries past volume 1, by group position
};

// remove_file_data, with the volume counted that the next member of a chain takes over from
// the entry it loses.
void remove_file_data(EditTransaction& edit, VolumesInUse& volumes, LinkReferrers& links,
                      std::uint32_t file_index);

}  // namespace is6cab
