#include "base/json.hpp"
#include "cabset/json_text.hpp"
#include "cabset/records.hpp"
#include "listing/labels.hpp"
#include "listing/listings.hpp"

namespace is6cab {
namespace {

// The first three flags exclude each other here, the earliest tested winning, while the date flag
// is added to whichever was found. Newer version with newer date gives "NEWER_VERSION /
// NEWER_DATE"; the date alone gives "/ NEWER_DATE", and no flag an empty value, still printed as a
// line.
std::string overwrite_text(std::uint32_t flags) {
    std::string text;
    if (flags & OVERWRITE_ALWAYS)
        text = "ALWAYS_OVERWITE ";
    else if (flags & OVERWRITE_NEVER)
        text = "NEVER_OVERWITE ";
    else if (flags & OVERWRITE_NEWER_VERSION)
        text = "NEWER_VERSION ";
    if (flags & OVERWRITE_NEWER_DATE) text += "/ NEWER_DATE";
    return text;
}

void write_group_json(const CabinetSet& set, std::uint32_t position, const FileGroup& group) {
    auto text = [&](std::uint32_t offset) { return catalogue_string(set, offset); };
    JsonLine line(out, json_text_of(set));
    line.number("index", position);
    line.string("name", text(group.name_offset));
    line.string("destination", text(group.destination_offset));
    line.number("overwrite_flags", group.overwrite_flags);
    line.string("overwrite", overwrite_text(group.overwrite_flags));
    line.string("ftp_location", text(group.ftp_location_offset));
    line.string("http_location", text(group.http_location_offset));
    line.string("miscellaneous", text(group.misc_offset));
    line.number("attributes", group.attributes);
    line.boolean("shared", group.attributes & GROUP_SHARED);
    line.boolean("uninstall", !(group.attributes & GROUP_NOT_UNINSTALLED));
    line.boolean("self_registering", group.attributes & GROUP_SELF_REGISTERING);
    line.boolean("potentially_locked", group.attributes & GROUP_POTENTIALLY_LOCKED);
    line.boolean("compressed", group.attributes & GROUP_COMPRESSED);
    line.number("expanded_total", group.expanded_total);
    line.number("compressed_total", group.compressed_total);
    line.number("first_file", group.first_file);
    line.number("last_file", group.last_file);
    line.end();
}

void list_group(const Options& options, const CabinetSet& set, std::uint32_t position) {
    const FileGroup group = file_group_at(set, position);
    auto text = [&](std::uint32_t offset) { return catalogue_string(set, offset); };
    labelled(options, "Name               : ", text(group.name_offset));
    labelled(options, "Destination        : ", text(group.destination_offset));
    labelled(options, "Overwite           : ", overwrite_text(group.overwrite_flags));
    if (options.verbose) {
        labelled(options, "FTP Location       : ", text(group.ftp_location_offset));
        labelled(options, "HTTP Location      : ", text(group.http_location_offset));
        labelled(options, "Miscellaneous      : ", text(group.misc_offset));
        labelled(options, "Shared             : ", yes_no(group.attributes & GROUP_SHARED));
        labelled(options,
                 "UnInstall          : ", yes_no(!(group.attributes & GROUP_NOT_UNINSTALLED)));
        labelled(options,
                 "Self-Registering   : ", yes_no(group.attributes & GROUP_SELF_REGISTERING));
        labelled(options,
                 "Potentially Locked : ", yes_no(group.attributes & GROUP_POTENTIALLY_LOCKED));
        labelled(options, "Compressed         : ", yes_no(group.attributes & GROUP_COMPRESSED));
        // The column headings stay under -o: they are what the numbers mean.
        err("                     OrigSize   CompSize   FF   LF  Ind\n"
            "                    ========== ========== ==== ==== ===\n");
        if (!options.json)
            outf("                    %10d %10d %4d %4d %3d\n",
                 static_cast<std::int32_t>(group.expanded_total),
                 static_cast<std::int32_t>(group.compressed_total),
                 static_cast<std::int32_t>(group.first_file),
                 static_cast<std::int32_t>(group.last_file), static_cast<std::int32_t>(position));
    }
    if (options.json)
        write_group_json(set, position, group);
    else
        out("\n");
}

}  // namespace

void list_file_groups(const Options& options, const CabinetSet& set) {
    label(options,
          "\nFF - Index of the first file in the group (0-based)\n"
          "LF - Index of the last file in the group\n\n");
    // Tests whether a group was chosen, not its number, so position 0 counts as a choice. Only
    // that group is then listed.
    if (auto chosen = options.group_position()) {
        list_group(options, set, *chosen);
        return;
    }
    for (std::uint32_t position = 0; position < set.file_groups.size(); ++position)
        list_group(options, set, position);
}

}  // namespace is6cab
