/*
 * Keeps a short list of open directories ordered by use, the latest at the end. A lookup moves its
 * match to the end, and a new directory is added there, so the front is the one to drop when the
 * list is full. Pointers and references handed out lead into the list and hold only until the next
 * call that changes it.
 */
#include "extract/walked_directories.hpp"

#include <algorithm>
#include <utility>

namespace is6cab {
namespace {

// Whole names compared: "lib\ab" does not lie in "lib\a".
bool leads_through(const std::vector<std::string>& names, const std::vector<std::string>& prefix) {
    // The size test comes first: std::equal reads as many names as the prefix has.
    return prefix.size() <= names.size() && std::equal(prefix.begin(), prefix.end(), names.begin());
}

}  // namespace

WalkedDirectories::Closest WalkedDirectories::closest(const std::vector<std::string>& names) {
    auto best = recent_.end();
    for (auto it = recent_.begin(); it != recent_.end(); ++it) {
        if (leads_through(names, it->names) &&
            (best == recent_.end() || it->names.size() > best->names.size()))
            best = it;
    }
    if (best == recent_.end()) return {};
    // Moves the match to the end and keeps the order of the rest: with b matched, a b c d becomes
    // a c d b.
    std::rotate(best, best + 1, recent_.end());
    return {&recent_.back().directory, recent_.back().names.size()};
}

const DirectoryHandle& WalkedDirectories::keep(const std::vector<std::string>& names,
                                               DirectoryHandle directory) {
    if (recent_.size() == CAPACITY) recent_.erase(recent_.begin());
    recent_.push_back({names, std::move(directory)});
    return recent_.back().directory;
}

}  // namespace is6cab
