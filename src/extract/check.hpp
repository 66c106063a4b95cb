#pragma once

#include <cstdint>

#include "base/options.hpp"
#include "cabset/cabinet_set.hpp"
#include "extract/stored_data_reader.hpp"
#include "select/selection.hpp"

namespace is6cab {

// The handler of i: reads every selected file's stored data as extraction does (link
// chains, volumes, expansion, unscrambling) but writes nothing, and compares the plain
// bytes with the entry's expanded_size and MD5 digest. Names each damaged file (and with
// -v each good one) on standard output and gives the number of damaged files.
std::uint32_t check_files(const Options& options, const CabinetSet& set,
                          const FileSelection& selection,
                          ExtractPass pass = ExtractPass::across_files);

}  // namespace is6cab
