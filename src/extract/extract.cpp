#include "extract/extract.hpp"

#include <cstdint>
#include <utility>

#include "base/console.hpp"
#include "base/diagnostics.hpp"
#include "cabset/bytes.hpp"
#include "cabset/dos_time.hpp"
#include "extract/expansion_failure.hpp"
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

// One run over the selection. The reader of the file being written, and a spare one:
// while a file's last chunks are written, the spare reads the next file's first chunks
// ahead, so that the layer's workers expand them meanwhile (or while a plain file moves).
// Only what can be read without a word to the user is read ahead; the rest waits its turn,
// and everything shown comes in the order of the files.
class Extraction {
  public:
    Extraction(const Options& options, const CabinetSet& set, const SetFiles& set_files,
               const FileSelection& selection, ExtractPass pass)
        : options_(options),
          set_(set),
          set_files_(set_files),
          selection_(selection),
          across_files_(pass == ExtractPass::across_files) {
        setup_data_streams(streams_, *current_);
        if (across_files_) streams_.zdata.set_next_run(next_run, this);
    }

    bool run() {
        bool all_whole = true;
        for (; position_ < selection_.size(); ++position_)
            all_whole = extract_file(selection_[position_]) && all_whole;
        return all_whole;
    }

  private:
    // The layer's question when a file's chunks are all read: the spare reader, set up
    // for the next file, when that file's data may be read now.
    static void* next_run(void* data) {
        auto& extraction = *static_cast<Extraction*>(data);
        return extraction.begin_next_quietly() ? static_cast<StreamContext*>(extraction.spare_)
                                               : nullptr;
    }

    bool begin_next_quietly() {
        ahead_ = NOTHING_AHEAD;
        const std::size_t next = position_ + 1;
        if (next >= selection_.size()) return false;
        const SelectionEntry& entry = selection_[next];
        if (entry.unsafe || entry.file_index >= set_.files.size()) return false;
        if (!set_.files[entry.file_index].is_compressed()) return false;
        try {
            const std::uint32_t holder_index = data_holder(set_.files, entry.file_index);
            const FileDescriptor& holder = set_.files[holder_index];
            if (holder.volume == 0 ||
                !spare_->begin_file_quietly(holder_index, holder.volume, holder.data_offset,
                                            holder.compressed_size))
                return false;
        } catch (const DamagedSet&) {
            return false;  // reported in its turn
        }
        ahead_ = next;
        return true;
    }

    // Sets up the reader for the file's data: the spare, when it read ahead for this file.
    VolumeReader& reader_for(File& file, std::uint32_t holder_index, const FileDescriptor& holder) {
        if (ahead_ == position_ &&
            streams_.zdata.ran_ahead_for(static_cast<StreamContext*>(spare_))) {
            std::swap(current_, spare_);
            current_->set_output(&file);
        } else {
            streams_.zdata.drop_run_ahead();
            spare_->close_volume();
            current_->begin_file(&file, holder_index, holder.volume, holder.data_offset,
                                 holder.compressed_size);
        }
        ahead_ = NOTHING_AHEAD;
        streams_.zdata.set_parameter(ZDATA_USER_DATA, static_cast<StreamContext*>(current_));
        return *current_;
    }

    // Writes one file; false when it was skipped, could not be expanded or came out at
    // another size than the catalogue's.
    bool extract_file(const SelectionEntry& entry) {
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
                warn_set_file_skipped(to_native_path(path));
                return false;
        }
        File& file = *output.file;
        const std::string native_path = to_native_path(path);
        VolumeReader& reader = reader_for(file, holder_index, holder);

        bool whole = false;
        if (selected.is_compressed()) {
            whole = expand_file(options_, streams_, reader, selected, native_path);
        } else {
            // The next file's first chunks are expanded while this one's data moves.
            if (across_files_ && begin_next_quietly())
                streams_.zdata.run_ahead(static_cast<StreamContext*>(spare_));
            copy_stored_data(reader, selected.is_scrambled());
            // Plain data gets the same size check as compressed data: a short copy shows.
            whole = reader.written == selected.expanded_size;
            report_file(options_, native_path, whole);
        }
        reader.close_volume();

        // Time and read-only state go to the file just written, through its handle.
        if (!file.set_times(dos_date_time_to_seconds(selected.dos_date, selected.dos_time)))
            warn_set_modification_time(native_path);
        file.set_read_only(selected.attributes & ATTRIBUTE_READ_ONLY);
        file.close();
        return whole;
    }

    static constexpr std::size_t NOTHING_AHEAD = SIZE_MAX;

    const Options& options_;
    const CabinetSet& set_;
    const SetFiles& set_files_;
    const FileSelection& selection_;
    const bool across_files_;
    VolumeReader first_{set_};
    VolumeReader second_{set_};
    VolumeReader* current_ = &first_;
    VolumeReader* spare_ = &second_;
    // Declared after the readers, so that the layer's workers stop before the readers go.
    DataStreams streams_;
    std::size_t position_ = 0;           // of the file being written, in the selection
    std::size_t ahead_ = NOTHING_AHEAD;  // of the file the spare reader has read ahead for
};

}  // namespace

bool extract_files(const Options& options, const CabinetSet& set, const SetFiles& set_files,
                   const FileSelection& selection, ExtractPass pass) {
    return Extraction(options, set, set_files, selection, pass).run();
}

}  // namespace is6cab
