/*
 * Turns a selection word and a disk path into a FileSelection. select_files sends a file index to
 * select_by_index and any other word to select_by_mask; both settle the shape of the disk paths
 * first and then add files, because add judges a file's names by that shape. disk_path_of later
 * builds each path from the same shape, so the parts judged are the parts used. The selection
 * holds a pointer to the set, which must outlive it.
 */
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

FileSelection select_by_index(const Options& options, const CabinetSet& set, std::int64_t index,
                              const std::optional<std::string>& disk_path) {
    // Checked in 64 bits, before the index is narrowed to 32: with 10 files, 0 to 9 pass.
    if (index < 0 || index >= static_cast<std::int64_t>(set.files.size()))
        fatal_invalid_file_index();
    const bool names_directory = !disk_path || ends_with_backslash(disk_path);
    if (!options.file_group.is_none()) warn_group_with_index();
    const auto file_index = static_cast<std::uint32_t>(index);
    if (set.files[file_index].is_vacant()) fatal_invalid_file_index();
    // An index needs -r as well as -f for the group directory, where a mask needs -f alone. The
    // user's part is taken as it stands: when it names a directory it is absent or already ends
    // with a backslash.
    FileSelection chosen(set, {.user_part = disk_path.value_or(""),
                               .names_directory = names_directory,
                               .with_group = options.recurse && options.groups_as_dirs,
                               .with_directory = options.recurse});
    chosen.add(file_index);
    return chosen;
}

FileSelection select_by_mask(Options& options, const CabinetSet& set,
                             const std::optional<std::string>& selection,
                             const std::optional<std::string>& disk_path) {
    std::optional<std::string> mask = selection;
    // Comes before group_position is asked below, since the head of the mask may set
    // options.file_group. A word that is only a group's name leaves the mask absent, which matches
    // each name in that group.
    if (options.groups_as_dirs && selection)
        mask = split_group_prefix(*selection, set, options).rest;

    // With the disk path "out", the mask "*.txt" makes it the directory "out\", while "a.txt"
    // makes it the file's own path.
    const bool names_directory = has_wildcard(mask) || !disk_path || ends_with_backslash(disk_path);
    std::string base = disk_path.value_or("");
    // An empty disk path stays the current directory rather than becoming the root.
    if (names_directory && !base.empty() && base.back() != '\\') base += '\\';

    // 64 bits wide, so that last_file + 1 cannot wrap to 0. A group whose first file lies after
    // its last is empty, and end is cut to the set's size: files 3 to 20 of a set of 10 give 3 up
    // to, not including, 10.
    std::uint64_t first = 0, end = set.files.size();
    if (auto position = options.group_position()) {
        const FileGroup group = file_group_at(set, *position);
        first = group.first_file;
        end = group.first_file > group.last_file
                  ? first
                  : std::min<std::uint64_t>(end, std::uint64_t{group.last_file} + 1);
    }

    FileSelection chosen(set, {.user_part = std::move(base),
                               .names_directory = names_directory,
                               .with_group = options.groups_as_dirs,
                               .with_directory = options.recurse});
    for (std::uint64_t i = first; i < end; ++i) {
        const auto index = static_cast<std::uint32_t>(i);
        const FileDescriptor& file = set.files[index];
        if (file.is_vacant() || file.data_offset == 0) continue;
        std::string match_text;
        // The mask must match the whole text, so here "a.txt" no longer finds "bin\a.txt", but
        // "*a.txt" does.
        if (const std::string& directory = set.directory_of(file);
            options.include_dirs && !directory.empty())
            match_text = directory + "\\";
        match_text += file.name;
        if (!match_mask(match_text, mask, set.code_page.has_value())) continue;
        chosen.add(index);
    }
    if (chosen.empty()) fatal_no_match();
    return chosen;
}

}  // namespace

FileSelection::FileSelection(const CabinetSet& set, DiskPathShape shape)
    : set_(&set), shape_(std::move(shape)) {
    if (shape_.with_group) groups_ = FileGroupLookup(set);
}

bool FileSelection::leads_outside(std::uint32_t file_index) {
    const FileDescriptor& file = set_->files.at(file_index);
    if (shape_.with_group) {
        if (auto group = groups_.group_of(*set_, file_index)) {
            // The false put in here is only a placeholder; fresh tells that the name is still to
            // be judged.
            auto [verdict, fresh] = group_verdicts_.try_emplace(group->name_offset, false);
            if (fresh) {
                const std::string name = catalogue_string(*set_, group->name_offset);
                // An empty group name at the start of the path would leave its backslash
                // in front, making the path absolute.
                verdict->second =
                    is_unsafe_path_part(name) || (shape_.user_part.empty() && name.empty());
            }
            if (verdict->second) return true;
        }
    }
    if (shape_.with_directory && file.directory_index < set_->directories.names.size()) {
        // Sizes the list on the first call; later calls ask for the same size and keep the
        // verdicts already reached.
        directory_verdicts_.resize(set_->directories.names.size(), Verdict::unjudged);
        Verdict& verdict = directory_verdicts_[file.directory_index];
        if (verdict == Verdict::unjudged)
            verdict =
                is_unsafe_path_part(set_->directory_of(file)) ? Verdict::unsafe : Verdict::safe;
        if (verdict == Verdict::unsafe) return true;
    }
    return is_unsafe_file_name(file.name);
}

void FileSelection::add(std::uint32_t file_index) {
    // When the user named the file itself, no name from the set enters the path and there is
    // nothing to judge.
    entries_.push_back({file_index, shape_.names_directory && leads_outside(file_index)});
}

// With "out\", group "Main", directory "bin" and file "a.txt", both flags set, this gives
// "out\Main\bin\a.txt".
std::string FileSelection::disk_path_of(const SelectionEntry& entry) const {
    std::string path = shape_.user_part;
    if (!shape_.names_directory) return path;
    const FileDescriptor& file = set_->files.at(entry.file_index);
    if (shape_.with_group) {
        if (auto group = groups_.group_name_of(*set_, entry.file_index)) path += *group + "\\";
    }
    if (shape_.with_directory) {
        if (const std::string& directory = set_->directory_of(file); !directory.empty())
            path += directory + "\\";
    }
    path += file.name;
    return path;
}

FileSelection select_files(Options& options, const CabinetSet& set,
                           const std::optional<std::string>& selection,
                           const std::optional<std::string>& disk_path) {
    // -1 stands for a word that is no index; other negative values go on to select_by_index, which
    // refuses them.
    const std::int64_t index = parse_file_index(selection);
    if (index != -1) return select_by_index(options, set, index, disk_path);
    return select_by_mask(options, set, selection, disk_path);
}

}  // namespace is6cab
