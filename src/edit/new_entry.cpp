/*
 * Finds the file table entry for one new file and reads from disk the attributes and time it is
 * recorded with. A vacant entry is used first, since an insertion renumbers entries behind it.
 */
#include "edit/new_entry.hpp"

#include "base/diagnostics.hpp"
#include "cabset/file_descriptor.hpp"
#include "cabset/file_table_edits.hpp"
#include "cabset/records.hpp"
#include "edit/volume_indices.hpp"
#include "platform/filesystem.hpp"
#include "platform/path.hpp"

namespace is6cab {

std::uint32_t new_descriptor_in_group(EditTransaction& edit, std::size_t group_position) {
    CabinetSet& set = edit.set();
    if (auto vacant = take_vacant_entry(set, file_group_at(set, group_position))) return *vacant;
    const std::uint32_t index = insert_entry_into_group(set, group_position);
    // The volume blocks name files by index too, so they follow the insertion: with a new entry at
    // 5, a last file index of 7 becomes 8.
    shift_volume_file_indices(edit, 1, index, IndexRelation::less_or_equal, 1);
    return index;
}

std::uint32_t file_attributes_of(const std::string& disk_path) {
    const std::optional<bool> writable = owner_can_write(disk_path);
    if (!writable) warn_attributes(to_native_path(disk_path));
    return writable.value_or(true) ? ATTRIBUTE_ARCHIVE : ATTRIBUTE_ARCHIVE | ATTRIBUTE_READ_ONLY;
}

DosDateTime file_dos_time_of(const std::string& disk_path) {
    const std::optional<std::int64_t> seconds = modification_time(disk_path);
    if (!seconds) {
        warn_get_modification_time(to_native_path(disk_path));
        return {};
    }
    return clamped_dos_date_time(*seconds);
}

}  // namespace is6cab
