#include "base/console.hpp"
#include "base/diagnostics.hpp"
#include "cabset/set_files.hpp"
#include "edit/disk_source.hpp"
#include "edit/edit_commands.hpp"
#include "edit/json_reports.hpp"
#include "edit/plan/remove.hpp"
#include "edit/plan/store.hpp"
#include "edit/plan/volume_use.hpp"
#include "platform/interrupts.hpp"
#include "platform/path.hpp"

namespace is6cab {
namespace {

// Under -j, the entry's object: after its warning when it was skipped.
void report_json(const Options& options, const CabinetSet& set, EditAction action,
                 std::uint32_t index, const std::string& native_path) {
    if (!options.json) return;
    write_edited_entry_json(set, {.action = action,
                                  .index = index,
                                  .path = cabinet_path_of(set, index, nullptr),
                                  .file = &set.files[index],
                                  .disk_path = native_path});
}

}  // namespace

bool replace_files(const Options& options, EditTransaction& edit, const FileSelection& selection) {
    CabinetSet& set = edit.set();
    StoreWorkers workers;
    VolumesInUse volumes(set);
    LinkReferrers links(set);
    const SetFiles own_files(set);
    bool all_replaced = true;
    for (const SelectionEntry& entry : selection) {
        stop_if_interrupted();
        const std::string disk_path = selection.disk_path_of(entry);
        const std::string native_path = to_native_path(disk_path);
        if (entry.unsafe) {
            warn_unsafe_path(native_path);
            report_json(options, set, EditAction::skipped_unsafe, entry.file_index, native_path);
            all_replaced = false;
            continue;
        }
        // Opened before anything of the entry changes: a missing disk file leaves it
        // whole, and the entries before it as they were left.
        DiskSource opened =
            open_disk_source(set, own_files, disk_path, selection.user_part().size());
        if (opened.status == SourceStatus::unsafe) {
            warn_unsafe_path(native_path);
            report_json(options, set, EditAction::skipped_unsafe, entry.file_index, native_path);
            all_replaced = false;
            continue;
        }
        if (opened.status == SourceStatus::set_file) {
            // Named as the file that would have been opened.
            const std::string set_file = to_native_path(redirected(set, disk_path));
            warn_set_file_skipped(set_file);
            report_json(options, set, EditAction::skipped_set_file, entry.file_index, set_file);
            all_replaced = false;
            continue;
        }
        File& source = *opened.file;
        remove_file_data(edit, volumes, links, entry.file_index);
        store_file_data(edit, entry.file_index, disk_path, source, workers, volumes);
        source.close();
        if (options.json)
            report_json(options, set, EditAction::replaced, entry.file_index, native_path);
        else if (options.supplementary_output)
            out(shown_out(native_path) + "\n");
    }
    // A run interrupted up to here rolls back; past the commit it finishes.
    stop_if_interrupted();
    edit.commit();
    return all_replaced;
}

}  // namespace is6cab
