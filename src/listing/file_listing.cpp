/*
 * Prints one line for each file of the selection, in the selection's order, and sums the sizes on
 * the way for a closing line of totals. The file lines go to standard output, while headings and
 * totals go to standard error.
 */
#include <optional>

#include "cabset/dos_time.hpp"
#include "cabset/records.hpp"
#include "listing/labels.hpp"
#include "listing/listings.hpp"

namespace is6cab {
namespace {

// Starts with all four letters and blanks those whose flag is clear, so the column keeps its
// width: archive and hidden alone give "A_H_".
std::string attribute_text(std::uint32_t attributes) {
    std::string text = "ARHS";
    if (!(attributes & ATTRIBUTE_ARCHIVE)) text[0] = '_';
    if (!(attributes & ATTRIBUTE_READ_ONLY)) text[1] = '_';
    if (!(attributes & ATTRIBUTE_HIDDEN)) text[2] = '_';
    if (!(attributes & ATTRIBUTE_SYSTEM)) text[3] = '_';
    return text;
}

// Sizes are shown as the signed value of their low 32 bits, as the format's tools did.
std::int32_t low_32(std::uint64_t value) {
    return static_cast<std::int32_t>(value);
}

}  // namespace

void list_files(const Options& options, const CabinetSet& set, const FileSelection& selection) {
    label(options,
          "\nDate       Time   OrigSize  Attr  CompSize   Ind FileName\n"
          "========== ===== ========== ==== ========== ==== =================\n");
    // Summed in 64 bits and cut to 32 only when printed: two files of 3000000000 bytes add up to
    // 6000000000, shown as 1705032704.
    std::uint64_t expanded_total = 0;
    std::uint64_t compressed_total = 0;
    std::int32_t count = 0;
    // Built once before the loop and only when paths begin with group directories; otherwise
    // cabinet_path_of gets a null pointer.
    std::optional<FileGroupLookup> groups;
    if (options.groups_as_dirs) groups.emplace(set);
    for (const SelectionEntry& entry : selection) {
        const FileDescriptor& file = set.files.at(entry.file_index);
        const DateTime when = unpack_dos_date_time(file.dos_date, file.dos_time);
        const std::string path =
            cabinet_path_of(set, entry.file_index, groups ? &*groups : nullptr);
        outf("%02d-%02d-%04d %02d:%02d %10d %s %10d %4d %s\n", when.month, when.day, when.year,
             when.hour, when.minute, low_32(file.expanded_size),
             attribute_text(file.attributes).c_str(), low_32(file.compressed_size),
             static_cast<std::int32_t>(entry.file_index), path.c_str());
        ++count;
        expanded_total += file.expanded_size;
        compressed_total += file.compressed_size;
    }
    label(options, "                 ----------      ---------- -------------------\n");
    // label() takes finished text only, so this formatted line tests the option itself. An empty
    // selection still prints its zeros.
    if (options.supplementary_output)
        errf("                 %10d      %10d %4d file(s) total\n", low_32(expanded_total),
             low_32(compressed_total), count);
}

}  // namespace is6cab
