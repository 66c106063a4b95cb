/*
 * Lists the entries that others read through without being linked back, then answers each check by
 * binary search in that sorted list, which is built again only when the size of the file table has
 * changed.
 */
#include "edit/plan/link_referrers.hpp"

#include <algorithm>

#include "cabset/bytes.hpp"

namespace is6cab {

void LinkReferrers::find() {
    const std::vector<FileDescriptor>& files = set_->files;
    targets_.clear();
    for (std::size_t i = 0; i < files.size(); ++i) {
        const FileDescriptor& member = files[i];
        if (!member.has_previous() || member.link_previous >= files.size()) continue;
        const FileDescriptor& before = files[member.link_previous];
        // Several entries may name the same one; the duplicates do not disturb the search.
        if (!before.has_next() || before.link_next != i) targets_.push_back(member.link_previous);
    }
    std::sort(targets_.begin(), targets_.end());
    found_for_ = files.size();
}

void LinkReferrers::check_removal(std::uint32_t index) {
    if (found_for_ != set_->files.size()) find();
    if (std::binary_search(targets_.begin(), targets_.end(), index))
        throw DamagedSet("an entry reads its data through one that does not link to it");
}

}  // namespace is6cab
