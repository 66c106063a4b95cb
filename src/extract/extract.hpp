#pragma once

#include "base/options.hpp"
#include "cabset/cabinet_set.hpp"
#include "cabset/set_files.hpp"
#include "extract/stored_data_reader.hpp"
#include "select/selection.hpp"

namespace is6cab {

// The handler of e and x: writes every selected file to its disk path, with its
// directories, modification time and read-only state. The set's own files are never
// written over. Returns false when a file was skipped, could not be expanded or came out
// at another size or with another MD5 digest than the catalogue's: the run goes on to the
// end, and then ends with exit code 1.
bool extract_files(const Options& options, const CabinetSet& set, const SetFiles& set_files,
                   const FileSelection& selection, ExtractPass pass = ExtractPass::across_files);

}  // namespace is6cab
