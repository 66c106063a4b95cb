#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/options.hpp"
#include "cabset/cabinet_set.hpp"

namespace is6cab {

// One chosen file of the set and the disk path the command uses for it.
struct SelectionEntry {
    std::uint32_t file_index = 0;
    std::string disk_path;  // backslash form
    // The path takes a part from the set that could lead outside the destination; such
    // a file is neither written nor read.
    bool unsafe = false;
};

using FileSelection = std::vector<SelectionEntry>;

// Turns a selection word (a file index or a mask) and a disk path into the list of
// files to work on. Ends the run on an invalid index or when a mask matches nothing.
FileSelection select_files(Options& options, const CabinetSet& set,
                           const std::optional<std::string>& selection,
                           const std::optional<std::string>& disk_path);

}  // namespace is6cab
