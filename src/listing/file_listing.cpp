#include <cstdio>
#include <optional>

#include "base/json.hpp"
#include "cabset/dos_time.hpp"
#include "cabset/json_text.hpp"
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

std::string date_time_text(const FileDescriptor& file) {
    const DateTime when = unpack_dos_date_time(file.dos_date, file.dos_time);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", when.year, when.month,
                  when.day, when.hour, when.minute, when.second);
    return text;
}

std::optional<std::uint64_t> linked(bool has_link, std::uint32_t index) {
    if (!has_link) return std::nullopt;
    return index;
}

// Every field of the entry; the path is the set's own, without the group's name.
void write_file_json(const CabinetSet& set, std::uint32_t index, const FileGroupLookup& groups) {
    const FileDescriptor& file = set.files.at(index);
    JsonLine line(out, json_text_of(set));
    line.number("index", index);
    line.string_or_null("file_group", groups.group_name_of(set, index));
    line.string("directory", set.directory_of(file));
    line.string("name", file.name);
    line.string("path", cabinet_path_of(set, index, nullptr));
    line.number("expanded_size", file.expanded_size);
    line.number("compressed_size", file.compressed_size);
    line.number("attributes", file.attributes);
    line.string("attribute_text", attribute_text(file.attributes));
    line.string("date_time", date_time_text(file));
    line.number("flags", file.flags);
    line.boolean("compressed", file.is_compressed());
    line.boolean("scrambled", file.is_scrambled());
    line.boolean("split", file.is_split());
    line.boolean("vacant", file.is_vacant());
    line.number("link_flags", file.link_flags);
    line.boolean("has_previous", file.has_previous());
    line.boolean("has_next", file.has_next());
    line.number_or_null("link_previous", linked(file.has_previous(), file.link_previous));
    line.number_or_null("link_next", linked(file.has_next(), file.link_next));
    line.number("volume", file.volume);
    line.number("data_offset", file.data_offset);
    line.string("md5", hex_of(std::string_view(reinterpret_cast<const char*>(file.md5.data()),
                                               file.md5.size())));
    line.end();
}

}  // namespace

void list_files(const Options& options, const CabinetSet& set, const FileSelection& selection) {
    label(options,
          "\nDate       Time   OrigSize  Attr  CompSize   Ind FileName\n"
          "========== ===== ========== ==== ========== ==== =================\n");
    std::uint64_t expanded_total = 0;
    std::uint64_t compressed_total = 0;
    std::int32_t count = 0;
    std::optional<FileGroupLookup> groups;
    if (options.groups_as_dirs || options.json) groups.emplace(set);
    for (const SelectionEntry& entry : selection) {
        const FileDescriptor& file = set.files.at(entry.file_index);
        if (options.json) {
            write_file_json(set, entry.file_index, *groups);
        } else {
            const DateTime when = unpack_dos_date_time(file.dos_date, file.dos_time);
            const std::string path =
                cabinet_path_of(set, entry.file_index, options.groups_as_dirs ? &*groups : nullptr);
            outf("%02d-%02d-%04d %02d:%02d %10d %s %10d %4d %s\n", when.month, when.day, when.year,
                 when.hour, when.minute, low_32(file.expanded_size),
                 attribute_text(file.attributes).c_str(), low_32(file.compressed_size),
                 static_cast<std::int32_t>(entry.file_index), shown_out(path).c_str());
        }
        ++count;
        expanded_total += file.expanded_size;
        compressed_total += file.compressed_size;
    }
    label(options, "                 ----------      ---------- -------------------\n");
    if (options.supplementary_output)
        errf("                 %10d      %10d %4d file(s) total\n", low_32(expanded_total),
             low_32(compressed_total), count);
}

}  // namespace is6cab
