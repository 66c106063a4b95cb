#pragma once

#include "base/options.hpp"
#include "cabset/cabinet_set.hpp"
#include "select/selection.hpp"

// The handlers of r, d and z. Each walks the selection in order, changing the volumes file
// by file, and writes the catalogue back once, after the last file.
namespace is6cab {

// r: each selected file's data becomes the contents of its disk file. An entry whose disk
// path is unsafe, or whose disk file is a file of the set itself, is skipped with a warning
// and left as it was. Returns false when an entry was skipped.
[[nodiscard]] bool replace_files(const Options& options, CabinetSet& set,
                                 const FileSelection& selection);

// d: each selected file leaves the set; its entry stays in the file table, vacant.
void delete_files(const Options& options, CabinetSet& set, const FileSelection& selection);

// z: each selected file keeps its entry and name, with no data and sizes 0.
void zero_files(const Options& options, CabinetSet& set, const FileSelection& selection);

}  // namespace is6cab
