#pragma once

#include <cstdint>
#include <string_view>

#include "cabset/cabinet_set.hpp"

// The objects that i, e and x write on standard output under -j, one for each selected
// file, each where the file's line would be without -j (or, for a file that has none, where
// its warning is). What goes to standard error stays as without -j.
namespace is6cab {

// What a check found of a file's stored data.
enum class CheckOutcome { passed, size_mismatch, md5_mismatch, damaged_data };

// What became of a selected file in extraction.
enum class ExtractOutcome {
    written,
    size_mismatch,
    md5_mismatch,
    not_decompressed,
    skipped_unsafe,
    skipped_set_file,
};

// `path` is the file's path as the set has it (without the group's name).
void write_checked_file_json(const CabinetSet& set, std::uint32_t index, std::string_view path,
                             CheckOutcome outcome, bool md5_checked);

struct ExtractedFileJson {
    std::uint32_t index = 0;
    std::string_view path;       // as the set has it
    std::string_view disk_path;  // native, as the warnings name it
    std::uint64_t bytes_written = 0;
    std::uint64_t expanded_size = 0;  // the catalogue's
    ExtractOutcome outcome = ExtractOutcome::written;
    bool md5_checked = false;  // the digest of what was written was compared
};

void write_extracted_file_json(const CabinetSet& set, const ExtractedFileJson& file);

}  // namespace is6cab
