#include "extract/extract.hpp"

#include "base/console.hpp"
#include "base/diagnostics.hpp"
#include "cabset/bytes.hpp"
#include "cabset/dos_time.hpp"
#include "extract/expansion_failure.hpp"
#include "platform/filesystem.hpp"
#include "platform/path.hpp"
#include "select/directory.hpp"
#include "stream/data_streams.hpp"
#include "stream/stream_copy.hpp"

namespace is6cab {
namespace {

// Creates the directories of the file's path. Their '<' and '>' become '[' and ']'
// in `path` itself, so the file is written below the directories made for it.
void make_directories_for(std::string& path) {
    std::size_t cut = path.rfind('\\');
    if (cut == std::string::npos || cut == 0) return;  // the current directory or the root
    std::string directory = path.substr(0, cut);
    brackets_for_angles(directory);
    if (!is_directory(directory)) create_directory_path(directory);
    path.replace(0, cut, directory);
}

// The path of the file on standard output, and the warning between the path and the
// line end when the size written is not the catalogue's. Under -o only a mismatch shows.
void report_file(const Options& options, const std::string& native_path, bool size_matches) {
    if (!options.supplementary_output && size_matches) return;
    out(native_path);
    if (!size_matches) warn_size_mismatch();
    out("\n");
}

// Expands a compressed file. A failure the layer reports is a warning and the next
// file follows; anything thrown inside the expansion ends the run (exit code 26).
void expand_file(const Options& options, DataStreams& streams, const VolumeReader& reader,
                 const FileDescriptor& selected, const std::string& native_path) {
    try {
        if (streams.zdata.begin_run(0) != ZDATA_OK || streams.zdata.expand(0) != ZDATA_OK) {
            warn_decompress(native_path);
            streams.zdata.end_run();
            return;
        }
        report_file(options, native_path, reader.written == selected.expanded_size);
        streams.zdata.end_run();
    } catch (...) {
        fatal_expansion_exception();
    }
}

void extract_file(const Options& options, const CabinetSet& set, DataStreams& streams,
                  VolumeReader& reader, const SelectionEntry& entry) {
    // A file that would be written outside the destination is passed over first, before
    // anything of it is looked at.
    if (entry.unsafe) {
        warn_unsafe_path(to_native_path(entry.disk_path));
        return;
    }
    const FileDescriptor& selected = set.files.at(entry.file_index);
    const std::uint32_t holder_index = data_holder(set.files, entry.file_index);
    const FileDescriptor& holder = set.files[holder_index];
    // Volumes are numbered from 1: stored data said to lie in volume 0 is damage.
    if (holder.volume == 0 && holder.compressed_size != 0)
        throw DamagedSet("stored data in volume 0");

    std::string path = entry.disk_path;
    make_directories_for(path);
    const std::string native_path = to_native_path(path);
    File output = create_output_file(set, path, CreateFlags{});
    reader.begin_file(&output, holder_index, holder.volume, holder.data_offset,
                      holder.compressed_size);

    if (selected.is_compressed()) {
        expand_file(options, streams, reader, selected, native_path);
    } else {
        copy_stored_data(reader, selected.is_scrambled());
        // Plain data gets the same size check as compressed data: a short copy shows.
        report_file(options, native_path, reader.written == selected.expanded_size);
    }
    reader.close_volume();
    output.close();

    if (!set_file_times(path, dos_date_time_to_seconds(selected.dos_date, selected.dos_time)))
        warn_set_modification_time(native_path);
    set_read_only(path, selected.attributes & ATTRIBUTE_READ_ONLY);
}

}  // namespace

void extract_files(const Options& options, const CabinetSet& set, const FileSelection& selection) {
    DataStreams streams;
    VolumeReader reader(set);
    setup_data_streams(streams, reader);
    for (const SelectionEntry& entry : selection)
        extract_file(options, set, streams, reader, entry);
}

void create_directory_path(const std::string& path) {
    // The parents are made at most once: a parent that could not be made (for want of
    // access) must not send the loop round again.
    bool parents_made = false;
    while (true) {
        switch (make_directory(path)) {
            case MakeDirectoryResult::created:
                return;
            case MakeDirectoryResult::access_denied:
                // A root that cannot be created, say; opening the file reports real trouble.
                return;
            case MakeDirectoryResult::missing_parent: {
                std::size_t cut = path.rfind('\\');
                if (cut != std::string::npos && cut > 0 && !parents_made) {
                    create_directory_path(path.substr(0, cut));
                    parents_made = true;
                    continue;
                }
                fatal_create_directory(to_native_path(path));
            }
            case MakeDirectoryResult::failed:
                // A path such as out/. or out/bin/ (a trailing separator) exists once its
                // parent is made; only a path taken by something else is a failure.
                if (is_existing_directory(path)) return;
                fatal_create_directory(to_native_path(path));
        }
    }
}

}  // namespace is6cab
