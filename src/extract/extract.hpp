#pragma once

#include <string>

#include "base/options.hpp"
#include "cabset/cabinet_set.hpp"
#include "select/selection.hpp"

namespace is6cab {

// The handler of e and x: writes every selected file to its disk path, with its
// directories, modification time and read-only state.
void extract_files(const Options& options, const CabinetSet& set, const FileSelection& selection);

// Creates a directory with its missing parents; returns when it exists or when its
// creation was refused for want of access. Any other failure ends the run (exit code 9).
void create_directory_path(const std::string& path);

}  // namespace is6cab
