#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/directory_handle.hpp"

namespace is6cab {

// The directories that the last few output files of a run went into, each by the names that
// lead there from the user's directory, so that the next file in one of them (or below one)
// need not walk there again. A few handles stay open; the least recently used one goes first.
class WalkedDirectories {
  public:
    static constexpr std::size_t CAPACITY = 8;

    struct Closest {
        const DirectoryHandle* directory = nullptr;  // null: none, start at the user's
        std::size_t names = 0;                       // how many of the names lead to `directory`
    };
    // The kept directory whose names are the longest beginning of `names` (a directory that
    // `names` leads through or to), counted as used now.
    Closest closest(const std::vector<std::string>& names);
    // Keeps `directory`, reached by `names`, as the one used last.
    const DirectoryHandle& keep(const std::vector<std::string>& names, DirectoryHandle directory);
    void clear() { recent_.clear(); }

  private:
    struct Walked {
        std::vector<std::string> names;
        DirectoryHandle directory;
    };
    std::vector<Walked> recent_;  // the one used last at the end
};

}  // namespace is6cab
