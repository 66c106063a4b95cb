#include "cabset/disk_names.hpp"

#include <algorithm>
#include <string_view>

#include "cabset/names.hpp"
#include "platform/filesystem.hpp"

namespace is6cab {
namespace {

std::string upper_case(std::string_view name) {
    std::string upper(name);
    std::transform(upper.begin(), upper.end(), upper.begin(), ascii_upper);
    return upper;
}

}  // namespace

std::optional<std::string> DiskNames::find(const std::string& path) {
    // A directory is no file of the set, whatever its name.
    if (is_existing_non_directory(path)) return path;
    const std::size_t cut = path.rfind('\\') + 1;  // 0 without a backslash
    const std::string directory = path.substr(0, cut);
    const Listing& listing = listing_of(directory);
    const auto names = listing.find(upper_case(std::string_view(path).substr(cut)));
    if (names == listing.end()) return std::nullopt;
    for (const std::string& name : names->second) {
        std::string found = directory + name;
        if (is_existing_non_directory(found)) return found;
    }
    return std::nullopt;
}

const DiskNames::Listing& DiskNames::listing_of(const std::string& directory) {
    auto listed = listed_.find(directory);
    if (listed != listed_.end()) return listed->second;
    Listing listing;
    // An unreadable directory has no names to offer: the name as formed stays.
    if (auto entries = list_directory(directory)) {
        sort_in_directory_order(*entries);
        for (DirectoryEntry& entry : *entries)
            listing[upper_case(entry.name)].push_back(std::move(entry.name));
    }
    return listed_.emplace(directory, std::move(listing)).first->second;
}

}  // namespace is6cab
