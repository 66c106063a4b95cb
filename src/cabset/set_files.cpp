#include "cabset/set_files.hpp"

#include <algorithm>

#include "platform/filesystem.hpp"

namespace is6cab {

SetFiles::SetFiles(CabinetSet& set) : set_(&set) {
    if (auto header = set.header_handle.identity()) identities_.push_back(*header);
    // Every volume the catalogue names, and those behind them that a last file may
    // continue into: volumes are numbered without gaps.
    const std::uint32_t highest = highest_volume(set);
    for (std::uint32_t number = 1;; ++number) {
        auto identity = identity_of(set_file_path(set, number, "cab"));
        if (identity) identities_.push_back(*identity);
        if (!identity && number > highest) break;
    }
}

bool SetFiles::contains(const File::Identity& identity) const {
    return std::find(identities_.begin(), identities_.end(), identity) != identities_.end();
}

bool SetFiles::contains(const std::string& path) const {
    auto identity = identity_of(redirected(*set_, path));
    return identity && contains(*identity);
}

}  // namespace is6cab
