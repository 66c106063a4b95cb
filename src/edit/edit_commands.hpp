#pragma once

#include "base/options.hpp"
#include "cabset/cabinet_set.hpp"
#include "select/gather.hpp"
#include "select/selection.hpp"

// The handlers of r, d, z and a. Each walks the selection in order, changing the set file by
// file, and writes the catalogue back once, after the last file.
namespace is6cab {

// How the volumes of an edit change. one_pass: each removal is planned as the files go, and
// every byte that stays moves once, at the end (or where the edit stops). per_file: each
// removal compacts its volume at once; slower by far with many files, and kept as the
// reference that the one-pass result is compared with, byte for byte.
enum class EditPass { one_pass, per_file };

// r: each selected file's data becomes the contents of its disk file. An entry whose disk
// path is unsafe, or whose disk file is a file of the set itself, is skipped with a warning
// and left as it was. Returns false when an entry was skipped.
[[nodiscard]] bool replace_files(const Options& options, CabinetSet& set,
                                 const FileSelection& selection,
                                 EditPass pass = EditPass::one_pass);

// d: each selected file leaves the set; its entry stays in the file table, vacant.
void delete_files(const Options& options, CabinetSet& set, const FileSelection& selection,
                  EditPass pass = EditPass::one_pass);

// z: each selected file keeps its entry and name, with no data and sizes 0.
void zero_files(const Options& options, CabinetSet& set, const FileSelection& selection,
                EditPass pass = EditPass::one_pass);

// a: each gathered disk file goes into the group of options.file_group (exit code 25 when
// none is chosen) under its directory in the set: in place of the group's file of the same
// name and directory, else in the group's first vacant entry, else in a new entry behind
// the group's range. Nothing changes when a directory table would overflow or a disk file
// cannot be opened.
void add_files(const Options& options, CabinetSet& set, const GatheredFiles& gathered,
               EditPass pass = EditPass::one_pass);

}  // namespace is6cab
