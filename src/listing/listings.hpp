#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "base/options.hpp"
#include "cabset/cabinet_set.hpp"
#include "select/selection.hpp"

// The four listings of the catalogue. Values go to standard output, labels, headings
// and totals to standard error (and only without -o), so that a script reading
// standard output gets the values alone. Under -j standard output holds one JSON object
// per record in place of the values, with every field of the record whatever -v says;
// standard error stays as it is without -j.
namespace is6cab {

void list_files(const Options& options, const CabinetSet& set, const FileSelection& selection);
void list_file_groups(const Options& options, const CabinetSet& set);
void list_components(const Options& options, const CabinetSet& set);
void list_setup_types(const Options& options, const CabinetSet& set);

// A GUID in its usual text form, upper-case hex in braces.
std::string guid_text(const std::array<std::uint8_t, 16>& guid);

}  // namespace is6cab
