#include <algorithm>
#include <optional>
#include <vector>

#include "base/console.hpp"
#include "base/diagnostics.hpp"
#include "cabset/bytes.hpp"
#include "cabset/file_table_edits.hpp"
#include "cabset/records.hpp"
#include "edit/edit_commands.hpp"
#include "edit/json_reports.hpp"
#include "edit/plan/new_entry.hpp"
#include "edit/plan/remove.hpp"
#include "edit/plan/store.hpp"
#include "edit/plan/volume_use.hpp"
#include "platform/interrupts.hpp"
#include "platform/path.hpp"

namespace is6cab {
namespace {

// The flags a file stored into the group starts with: compressed or scrambled as the
// group's attributes say; with neither, the entry's own (none for a new entry).
void set_storage_flags(FileDescriptor& file, const FileGroup& group) {
    if (group.attributes & GROUP_COMPRESSED)
        file.flags = FILE_COMPRESSED;
    else if (group.attributes & GROUP_SCRAMBLED)
        file.flags = FILE_SCRAMBLED;
}

// What one add run keeps from file to file: the entries of its group, the count of the
// volumes in use, the entries read through without a link back, and the storing workers.
struct AddRun {
    GroupEntries& entries;
    VolumesInUse& volumes;
    LinkReferrers& links;
    StoreWorkers& workers;
};

// The files of the list whose names (and directories in the set) the set can hold: with a code
// page, one that it has no form for is left out with a warning, and `all_taken` cleared.
std::vector<GatheredFile> storable_files(const CabinetSet& set, const GatheredFiles& gathered,
                                         bool& all_taken) {
    std::vector<GatheredFile> storable;
    storable.reserve(gathered.size());
    for (const GatheredFile& file : gathered) {
        if (!set.stored_form(file.name) || !set.stored_form(file.cab_directory)) {
            warn_not_in_code_page(to_native_path(file.disk_directory) + file.name,
                                  set.code_page->number());
            all_taken = false;
            continue;
        }
        storable.push_back(file);
    }
    return storable;
}

// Under -j, the object of the entry just stored, in the place of its line.
void report_added_json(const CabinetSet& set, const GroupEntries::Entry& entry,
                       const std::string& native_path) {
    AddedEntry taken = AddedEntry::inserted;
    if (entry.same_name) taken = AddedEntry::replaced;
    if (entry.vacant) taken = AddedEntry::vacant;
    write_edited_entry_json(set, {.action = EditAction::added,
                                  .index = entry.index,
                                  .path = cabinet_path_of(set, entry.index, nullptr),
                                  .file = &set.files[entry.index],
                                  .disk_path = native_path,
                                  .entry = taken});
}

// Stores one gathered file; false when its modification time (the entry then has date and
// time 0) or its write permission (it then counts as writable) could not be read.
bool add_file(const Options& options, EditTransaction& edit, std::size_t group_position,
              const GatheredFile& gathered, std::size_t position_in_list,
              std::uint16_t directory_index, const AddRun& run) {
    CabinetSet& set = edit.set();
    const std::string disk_path = gathered.disk_path();
    File source = open_disk_file(set, disk_path);

    const FileGroup group = file_group_at(set, group_position);
    const GroupEntries::Entry entry = run.entries.take(position_in_list);
    const std::uint32_t index = entry.index;
    if (entry.same_name) remove_file_data(edit, run.volumes, run.links, index);
    FileDescriptor& file = set.files[index];
    // Bytes 42 to 49 say nothing true of the new data.
    std::fill_n(file.reserved_42.begin(), 8, 0);
    set_storage_flags(file, group);
    file.name = gathered.name;  // spelled as on disk
    if (set.code_page) file.stored_name = *set.stored_form(file.name);
    file.directory_index = directory_index;

    store_file_data(edit, index, disk_path, source, run.workers, run.volumes);
    if (options.json)
        report_added_json(set, entry, to_native_path(disk_path));
    else if (options.supplementary_output)
        out(shown_out(to_native_path(disk_path)) + "\n");
    source.close();

    const std::optional<DosDateTime> time = file_dos_time_of(disk_path);
    set.files[index].dos_date = time ? time->date : 0;
    set.files[index].dos_time = time ? time->time : 0;
    bool examined = true;
    set.files[index].attributes = file_attributes_of(disk_path, &examined);
    return time.has_value() && examined;
}

}  // namespace

bool add_files(const Options& options, EditTransaction& edit, const GatheredFiles& all_gathered) {
    CabinetSet& set = edit.set();
    const std::optional<std::uint32_t> group_position = options.group_position();
    if (!group_position) fatal_add_without_group();
    bool all_taken = true;
    const std::vector<GatheredFile> gathered = storable_files(set, all_gathered, all_taken);

    // What can end the run is met before the first volume changes: a directory table
    // that would overflow, a disk file that cannot be opened. A run stopped part-way
    // would leave volumes that the header no longer describes.
    std::vector<GroupEntries::NamedFile> named;
    named.reserve(gathered.size());
    const std::size_t directories_before = set.directories.names.size();
    DirectoryLookup directories(set.directories);
    for (const GatheredFile& file : gathered)
        named.push_back({directories.add(file.cab_directory), file.name});
    if (set.code_page)
        for (std::size_t i = set.directories.stored.size(); i < set.directories.names.size(); ++i)
            set.directories.stored.push_back(*set.stored_form(set.directories.names[i]));
    // An entry whose directory index lies beyond the table shows at the top level: a new name
    // at that index would move it into the new directory.
    for (const FileDescriptor& file : set.files)
        if (file.directory_index >= directories_before &&
            file.directory_index < set.directories.names.size())
            throw DamagedSet("a directory index beyond the table that a new directory would take");
    for (const GatheredFile& file : gathered) open_disk_file(set, file.disk_path()).close();

    VolumesInUse volumes(set);
    GroupEntries entries(edit, volumes, *group_position, named);
    LinkReferrers links(set);
    StoreWorkers workers;
    const AddRun run{entries, volumes, links, workers};
    bool all_dated = true;
    for (std::size_t i = 0; i < gathered.size(); ++i) {
        stop_if_interrupted();
        all_dated = add_file(options, edit, *group_position, gathered[i], i,
                             named[i].directory_index, run) &&
                    all_dated;
    }
    stop_if_interrupted();
    edit.commit();
    return all_dated && all_taken;
}

}  // namespace is6cab
