#include "base/console.hpp"
#include "edit/edit_commands.hpp"
#include "edit/json_reports.hpp"
#include "edit/plan/remove.hpp"
#include "platform/interrupts.hpp"

namespace is6cab {
namespace {

// The file's path in the set on standard error: "dir\name", or the name alone at the top
// level.
void report_removed(const Options& options, const CabinetSet& set, const FileDescriptor& file) {
    if (!options.supplementary_output) return;
    const std::string& directory = set.directory_of(file);
    err(shown_err((directory.empty() ? std::string() : directory + "\\") + file.name) + "\n");
}

// Under -j, the entry's object after its line on standard error: with the path it had, and
// as `finish` left it (a deleted entry is vacant).
void report_json(const CabinetSet& set, std::uint32_t index, const std::string& path,
                 const FileDescriptor& file) {
    write_edited_entry_json(set,
                            {.action = file.is_vacant() ? EditAction::deleted : EditAction::zeroed,
                             .index = index,
                             .path = path,
                             .file = &file});
}

// Removes the data of every selected file, then lets `finish` change its entry.
template <typename Finish>
void remove_selected(const Options& options, EditTransaction& edit, const FileSelection& selection,
                     Finish finish) {
    CabinetSet& set = edit.set();
    LinkReferrers links(set);
    for (const SelectionEntry& entry : selection) {
        stop_if_interrupted();
        remove_file_data(edit, links, entry.file_index);
        FileDescriptor& file = set.files[entry.file_index];
        report_removed(options, set, file);
        const std::string path =
            options.json ? cabinet_path_of(set, entry.file_index, nullptr) : std::string();
        finish(file, entry.file_index);
        if (options.json) report_json(set, entry.file_index, path, file);
    }
    // A run interrupted up to here rolls back; past the commit it finishes.
    stop_if_interrupted();
    edit.commit();
}

}  // namespace

void delete_files(const Options& options, EditTransaction& edit, const FileSelection& selection) {
    remove_selected(options, edit, selection, [](FileDescriptor& file, std::uint32_t) {
        file.flags = FILE_VACANT;
        file.expanded_size = file.compressed_size = file.data_offset = 0;
        file.name.clear();
        file.name.shrink_to_fit();
        file.stored_name.clear();
        file.stored_name.shrink_to_fit();
    });
}

void zero_files(const Options& options, EditTransaction& edit, const FileSelection& selection) {
    remove_selected(options, edit, selection, [&edit](FileDescriptor& file, std::uint32_t index) {
        file.flags &= ~FILE_COMPRESSED;
        file.expanded_size = file.compressed_size = 0;
        // The empty entry keeps its place in the volume: the cuts after it keep what lies
        // below it.
        keep_entry_without_data(edit, index);
    });
}

}  // namespace is6cab
