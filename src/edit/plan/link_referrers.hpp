#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "cabset/cabinet_set.hpp"

namespace is6cab {

// The entries that read their data through another (a chain member names the entry before it
// with link_previous) while that one does not link back to them with link_next. Removing the
// data of such an entry would leave them reading nothing, and the removal cannot hand the data
// on as it does along a chain whose links agree: that is damage. Found once for the file
// table, and again when entries were inserted (which renumbers them); the removals themselves
// keep the links that agree agreeing.
class LinkReferrers {
  public:
    explicit LinkReferrers(const CabinetSet& set) : set_(&set) {}

    // Throws DamagedSet when some entry reads its data through `index` that `index` does not
    // link to.
    void check_removal(std::uint32_t index);

  private:
    void find();

    const CabinetSet* set_;
    std::size_t found_for_ = SIZE_MAX;    // the table size the targets were found for
    std::vector<std::uint32_t> targets_;  // sorted: entries read through by one they do not name
};

}  // namespace is6cab
