#include "base/console.hpp"
#include "edit/edit_commands.hpp"
#include "edit/pending_volumes.hpp"
#include "edit/remove.hpp"
#include "edit/set_changes.hpp"

namespace is6cab {
namespace {

// The file's path in the set on standard error: "dir\name", or the name alone at the top
// level.
void report_removed(const Options& options, const CabinetSet& set, const FileDescriptor& file) {
    if (!options.supplementary_output) return;
    const std::string& directory = set.directory_of(file);
    err((directory.empty() ? std::string() : directory + "\\") + file.name + "\n");
}

// Removes the data of every selected file, then lets `finish` change its entry.
template <typename Finish>
void remove_selected(const Options& options, CabinetSet& set, const FileSelection& selection,
                     EditPass pass, Finish finish) {
    with_pending_volumes(set, pass == EditPass::one_pass, [&](PendingVolumes* pending) {
        for (const SelectionEntry& entry : selection) {
            remove_file_data(set, entry.file_index, pending);
            FileDescriptor& file = set.files[entry.file_index];
            report_removed(options, set, file);
            finish(file);
        }
    });
    save_catalogue(set);
}

}  // namespace

void delete_files(const Options& options, CabinetSet& set, const FileSelection& selection,
                  EditPass pass) {
    remove_selected(options, set, selection, pass, [](FileDescriptor& file) {
        file.flags = FILE_VACANT;
        file.expanded_size = file.compressed_size = file.data_offset = 0;
        file.name.clear();
        file.name.shrink_to_fit();
    });
}

void zero_files(const Options& options, CabinetSet& set, const FileSelection& selection,
                EditPass pass) {
    remove_selected(options, set, selection, pass, [](FileDescriptor& file) {
        file.flags &= ~FILE_COMPRESSED;
        file.expanded_size = file.compressed_size = 0;
    });
}

}  // namespace is6cab
