#include "extract/extract.hpp"

#include <cstddef>
#include <cstdint>

#include "base/console.hpp"
#include "base/diagnostics.hpp"
#include "cabset/bytes.hpp"
#include "cabset/dos_time.hpp"
#include "extract/expansion_failure.hpp"
#include "extract/file_readers.hpp"
#include "extract/output_file.hpp"
#include "platform/path.hpp"
#include "stream/data_streams.hpp"
#include "stream/stream_copy.hpp"

namespace is6cab {
namespace {

// The path of the file on standard output, and the warning between the path and the
// line end when the size written is not the catalogue's. Under -o only a mismatch shows.
void report_file(const Options& options, const std::string& native_path, bool size_matches) {
    if (!options.supplementary_output && size_matches) return;
    out(native_path);
    if (!size_matches) warn_size_mismatch();
    out("\n");
}

// Expands a compressed file; false when it could not be expanded or came out at another
// size than the catalogue's. A failure the layer reports is a warning and the next file
// follows; anything thrown inside the expansion ends the run (exit code 26).
bool expand_file(const Options& options, DataStreams& streams, const VolumeReader& reader,
                 const FileDescriptor& selected, const std::string& native_path) {
    try {
        if (streams.zdata.begin_run(0) != ZDATA_OK || streams.zdata.expand(0) != ZDATA_OK) {
            warn_decompress(native_path);
            streams.zdata.end_run();
            return false;
        }
        const bool size_matches = reader.written == selected.expanded_size;
        report_file(options, native_path, size_matches);
        streams.zdata.end_run();
        return size_matches;
    } catch (...) {
        fatal_expansion_exception();
    }
}

// One run over the selection, its readers taking turns (see FileReaders).
class Extraction {
  public:
    Extraction(const Options& options, const CabinetSet& set, const SetFiles& set_files,
               const FileSelection& selection, ExtractPass pass)
        : options_(options),
          set_(set),
          set_files_(set_files),
          selection_(selection),
          readers_(set, selection, streams_, first_, second_, pass, true) {
        setup_data_streams(streams_, first_);
    }

    bool run() {
        bool all_whole = true;
        for (std::size_t position = 0; position < selection_.size(); ++position)
            all_whole = extract_file(position, selection_[position]) && all_whole;
        return all_whole;
    }

  private:
    // Writes one file; false when it was skipped, could not be expanded or came out at
    // another size than the catalogue's.
    bool extract_file(std::size_t position, const SelectionEntry& entry) {
        // A file that would be written outside the destination is passed over first,
        // before anything of it is looked at.
        if (entry.unsafe) {
            warn_unsafe_path(to_native_path(selection_.disk_path_of(entry)));
            return false;
        }
        const FileDescriptor& selected = set_.files.at(entry.file_index);
        const std::uint32_t holder_index = data_holder(set_.files, entry.file_index);
        const FileDescriptor& holder = set_.files[holder_index];
        // Volumes are numbered from 1: stored data said to lie in volume 0 is damage.
        if (holder.volume == 0 && holder.compressed_size != 0)
            throw DamagedSet("stored data in volume 0");

        std::string path = selection_.disk_path_of(entry);
        OutputFile output = open_output_file(set_, set_files_, path, selection_.user_part().size());
        switch (output.status) {
            case OutputStatus::opened:
                break;
            case OutputStatus::unsafe:
                // Named as the selection built it, before '<' and '>' became '[' and ']'.
                warn_unsafe_path(to_native_path(selection_.disk_path_of(entry)));
                return false;
            case OutputStatus::set_file:
                // Named as the file that would have been opened.
                warn_set_file_skipped(to_native_path(redirected(set_, path)));
                return false;
        }
        File& file = *output.file;
        const std::string native_path = to_native_path(path);
        VolumeReader& reader = readers_.reader_for(position, &file, holder_index, holder);

        bool whole = false;
        if (selected.is_compressed()) {
            whole = expand_file(options_, streams_, reader, selected, native_path);
        } else {
            // The next file's first chunks are expanded while this one's data moves.
            readers_.read_ahead_of_copy();
            copy_stored_data(reader, selected.is_scrambled());
            // Plain data gets the same size check as compressed data: a short copy shows.
            whole = reader.written == selected.expanded_size;
            report_file(options_, native_path, whole);
        }
        reader.close_volume();

        // Time and read-only state go to the file just written, through its handle. A pipe
        // or a device the user named has none of its own to take: it is left as it is.
        if (file.is_regular()) {
            if (!file.set_times(dos_date_time_to_seconds(selected.dos_date, selected.dos_time)))
                warn_set_modification_time(native_path);
            file.set_read_only(selected.attributes & ATTRIBUTE_READ_ONLY);
        }
        file.close();
        return whole;
    }

    const Options& options_;
    const CabinetSet& set_;
    const SetFiles& set_files_;
    const FileSelection& selection_;
    VolumeReader first_{set_};
    VolumeReader second_{set_};
    // After the readers, so that the layer's workers stop before the readers go.
    DataStreams streams_;
    FileReaders readers_;
};

}  // namespace

bool extract_files(const Options& options, const CabinetSet& set, const SetFiles& set_files,
                   const FileSelection& selection, ExtractPass pass) {
    return Extraction(options, set, set_files, selection, pass).run();
}

}  // namespace is6cab
