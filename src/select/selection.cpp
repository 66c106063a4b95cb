#include "select/selection.hpp"

#include <algorithm>

#include "base/diagnostics.hpp"
#include "cabset/records.hpp"
#include "select/file_index.hpp"
#include "select/group_prefix.hpp"
#include "select/path_safety.hpp"
#include "select/wildcard.hpp"

namespace is6cab {
namespace {

bool ends_with_backslash(const std::optional<std::string>& path) {
    return path && !path->empty() && path->back() == '\\';
}

// The entry of a file under a directory disk path: the group directory in -f mode, the
// set's directory with -r, then the file's name.
SelectionEntry entry_under(const std::string& base, const CabinetSet& set, std::uint32_t index,
                           bool with_group, bool with_directory) {
    const FileDescriptor& file = set.files[index];
    SelectionEntry entry{index, base, false};
    auto add = [&](const std::string& part, std::string_view separator) {
        // An empty group name at the start of the path would leave its backslash in
        // front, making the path absolute.
        const bool starts_at_root = entry.disk_path.empty() && part.empty() && !separator.empty();
        entry.unsafe = entry.unsafe || starts_at_root || is_unsafe_path_part(part);
        entry.disk_path += part;
        entry.disk_path += separator;
    };
    if (with_group) {
        if (auto group = group_name_of_file(set, index)) add(*group, "\\");
    }
    if (with_directory) {
        if (const std::string& directory = set.directory_of(file); !directory.empty())
            add(directory, "\\");
    }
    add(file.name, "");
    return entry;
}

FileSelection select_by_index(const Options& options, const CabinetSet& set, std::int64_t index,
                              const std::optional<std::string>& disk_path) {
    if (index < 0 || index >= static_cast<std::int64_t>(set.files.size()))
        fatal_invalid_file_index();
    const bool names_directory = !disk_path || ends_with_backslash(disk_path);
    if (!options.file_group.is_none()) warn_group_with_index();
    const auto file_index = static_cast<std::uint32_t>(index);
    if (set.files[file_index].is_vacant()) fatal_invalid_file_index();
    if (!names_directory) return {{file_index, *disk_path, false}};
    return {entry_under(disk_path.value_or(""), set, file_index,
                        options.recurse && options.groups_as_dirs, options.recurse)};
}

FileSelection select_by_mask(Options& options, const CabinetSet& set,
                             const std::optional<std::string>& selection,
                             const std::optional<std::string>& disk_path) {
    std::optional<std::string> mask = selection;
    if (options.groups_as_dirs && selection)
        mask = split_group_prefix(*selection, set, options).rest;

    const bool names_directory = has_wildcard(mask) || !disk_path || ends_with_backslash(disk_path);
    std::string base = disk_path.value_or("");
    // An empty disk path stays the current directory rather than becoming the root.
    if (names_directory && !base.empty() && base.back() != '\\') base += '\\';

    std::uint64_t first = 0, end = set.files.size();
    if (auto position = options.group_position()) {
        const FileGroup group = file_group_at(set, *position);
        first = group.first_file;
        end = group.first_file > group.last_file
                  ? first
                  : std::min<std::uint64_t>(end, std::uint64_t{group.last_file} + 1);
    }

    FileSelection chosen;
    for (std::uint64_t i = first; i < end; ++i) {
        const auto index = static_cast<std::uint32_t>(i);
        const FileDescriptor& file = set.files[index];
        if (file.is_vacant() || file.data_offset == 0) continue;
        std::string match_text;
        if (const std::string& directory = set.directory_of(file);
            options.include_dirs && !directory.empty())
            match_text = directory + "\\";
        match_text += file.name;
        if (!match_mask(match_text, mask)) continue;
        chosen.push_back(
            names_directory ? entry_under(base, set, index, options.groups_as_dirs, options.recurse)
                            : SelectionEntry{index, base, false});
    }
    if (chosen.empty()) fatal_no_match();
    return chosen;
}

}  // namespace

FileSelection select_files(Options& options, const CabinetSet& set,
                           const std::optional<std::string>& selection,
                           const std::optional<std::string>& disk_path) {
    const std::int64_t index = parse_file_index(selection);
    if (index != -1) return select_by_index(options, set, index, disk_path);
    return select_by_mask(options, set, selection, disk_path);
}

}  // namespace is6cab
