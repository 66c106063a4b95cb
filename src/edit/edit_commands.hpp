#pragma once

#include "base/options.hpp"
#include "edit/transaction/edit_transaction.hpp"
#include "select/gather.hpp"
#include "select/selection.hpp"

// The handlers of r, d, z and a. Each walks the selection in order, changing the set as the
// edit holds it file by file, and commits the edit once, after the last file: every byte that
// stays moves once, then the catalogue is written back.
namespace is6cab {

// r: each selected file's data becomes the contents of its disk file. An entry whose disk
// path is unsafe, or whose disk file is a file of the set itself, is skipped with a warning
// and left as it was. Returns false when an entry was skipped.
[[nodiscard]] bool replace_files(const Options& options, EditTransaction& edit,
                                 const FileSelection& selection);

// d: each selected file leaves the set; its entry stays in the file table, vacant.
void delete_files(const Options& options, EditTransaction& edit, const FileSelection& selection);

// z: each selected file keeps its entry and name, with no data and sizes 0.
void zero_files(const Options& options, EditTransaction& edit, const FileSelection& selection);

// a: each gathered disk file goes into the group of options.file_group (exit code 25 when
// none is chosen) under its directory in the set: in place of the group's file of the same
// name and directory, else in the group's first vacant entry, else in a new entry behind
// the group's range. Nothing changes when a directory table would overflow or a disk file
// cannot be opened. Returns false when the modification time of a file could not be read
// (it is stored with date and time 0, after a warning).
[[nodiscard]] bool add_files(const Options& options, EditTransaction& edit,
                             const GatheredFiles& gathered);

}  // namespace is6cab
