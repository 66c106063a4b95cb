#include "extract/extract.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "base/console.hpp"
#include "base/diagnostics.hpp"
#include "cabset/bytes.hpp"
#include "cabset/dos_time.hpp"
#include "extract/digest_check.hpp"
#include "extract/expansion_failure.hpp"
#include "extract/json_reports.hpp"
#include "extract/output_file.hpp"
#include "extract/stored_data_reader.hpp"
#include "extract/waiting_reports.hpp"
#include "platform/interrupts.hpp"
#include "platform/path.hpp"
#include "stream/background_digest.hpp"
#include "stream/file_flow.hpp"

namespace is6cab {
namespace {

// What became of a file's bytes, as the catalogue would have them.
enum class Written { whole, not_expanded, size_differs, digest_differs };

// The path of the file on standard output, and the warning between the path and the line
// end when the size or the digest of what was written is not the catalogue's. Under -o only
// a mismatch shows. A file that could not be expanded has had its warning already.
void report_file(const Options& options, const std::string& native_path, Written written) {
    if (written == Written::not_expanded) return;
    if (!options.supplementary_output && written == Written::whole) return;
    out(shown_out(native_path));
    if (written == Written::size_differs) warn_size_mismatch();
    if (written == Written::digest_differs) warn_digest_mismatch();
    out("\n");
}

// Expands a compressed file; false when it could not be expanded. A failure the decoder
// reports is a warning and the next file follows; anything thrown inside the expansion ends
// the run (exit code 26).
bool expand_file(StoredDataReader& reader, std::size_t position, FileSink& sink,
                 const std::string& native_path) {
    try {
        const bool expanded = reader.expand(position, sink, &sink.file()).end == DecodeEnd::whole;
        if (!expanded) warn_decompress(native_path);
        return expanded;
    } catch (...) {
        fatal_expansion_exception();
    }
}

// One run over the selection, its stored data read through one StoredDataReader. A file
// written whole that has a digest to be held to does not wait for it: the next file is
// written while the digest is taken, and its line waits (see WaitingReports).
class Extraction {
  public:
    Extraction(const Options& options, const CabinetSet& set, const SetFiles& set_files,
               const FileSelection& selection, ExtractPass pass)
        : options_(options),
          set_(set),
          set_files_(set_files),
          selection_(selection),
          reader_(set, selection, pass, true),
          waiting_(digest_, [this](std::size_t position, const std::string& native_path,
                                   bool digest_matches) {
              const Written written = digest_matches ? Written::whole : Written::digest_differs;
              const std::uint64_t size =
                  set_.files.at(selection_[position].file_index).expanded_size;
              report(position, native_path, written, size);
              all_whole_ = digest_matches && all_whole_;
          }) {}

    bool run() {
        try {
            for (std::size_t position = 0; position < selection_.size(); ++position)
                all_whole_ = extract_file(position, selection_[position]) && all_whole_;
        } catch (...) {
            // What the run showed before it ended comes before what ends it.
            waiting_.show_all();
            throw;
        }
        waiting_.show_all();
        return all_whole_;
    }

  private:
    // The file's line, or under -j its object; `bytes` were written. Under -j a size or
    // digest warning goes to standard error as it does without it, where the line end that
    // follows it goes to standard output after the path: the object takes the place of the
    // path and the line end.
    void report(std::size_t position, const std::string& native_path, Written written,
                std::uint64_t bytes) const {
        if (!options_.json) return report_file(options_, native_path, written);
        if (written == Written::size_differs) warn_size_mismatch();
        if (written == Written::digest_differs) warn_digest_mismatch();
        ExtractOutcome outcome = ExtractOutcome::written;
        if (written == Written::not_expanded) outcome = ExtractOutcome::not_decompressed;
        if (written == Written::size_differs) outcome = ExtractOutcome::size_mismatch;
        if (written == Written::digest_differs) outcome = ExtractOutcome::md5_mismatch;
        const FileDescriptor& selected = set_.files.at(selection_[position].file_index);
        report_json(position, native_path, outcome, bytes,
                    has_digest(selected) &&
                        (written == Written::whole || written == Written::digest_differs));
    }

    void report_json(std::size_t position, const std::string& native_path, ExtractOutcome outcome,
                     std::uint64_t bytes = 0, bool md5_checked = false) const {
        const std::uint32_t index = selection_[position].file_index;
        write_extracted_file_json(set_, {.index = index,
                                         .path = cabinet_path_of(set_, index, nullptr),
                                         .disk_path = native_path,
                                         .bytes_written = bytes,
                                         .expanded_size = set_.files.at(index).expanded_size,
                                         .outcome = outcome,
                                         .md5_checked = md5_checked});
    }

    // A file passed over, after its warning: its object under -j.
    void report_skipped(std::size_t position, const std::string& native_path,
                        ExtractOutcome outcome) const {
        if (options_.json) report_json(position, native_path, outcome);
    }

    // Writes one file; false when it was skipped, could not be expanded or came out at
    // another size or with another digest than the catalogue's.
    bool extract_file(std::size_t position, const SelectionEntry& entry) {
        stop_if_interrupted();
        // A file that would be written outside the destination is passed over first,
        // before anything of it is looked at.
        if (entry.unsafe) {
            const std::string unsafe_path = to_native_path(selection_.disk_path_of(entry));
            warn_unsafe_path(unsafe_path);
            report_skipped(position, unsafe_path, ExtractOutcome::skipped_unsafe);
            return false;
        }
        const FileDescriptor& selected = set_.files.at(entry.file_index);
        const FileDescriptor& holder = set_.files[data_holder(set_.files, entry.file_index)];
        // Volumes are numbered from 1: stored data said to lie in volume 0 is damage.
        if (holder.volume == 0 && holder.stored_size() != 0)
            throw DamagedSet("stored data in volume 0");

        std::string path = selection_.disk_path_of(entry);
        reader_.writing(path);
        OutputFile output = output_files_.open(path, selection_.user_part().size());
        switch (output.status) {
            case OutputStatus::opened:
                break;
            case OutputStatus::unsafe: {
                // Named as the selection built it, before '<' and '>' became '[' and ']'.
                const std::string unsafe_path = to_native_path(selection_.disk_path_of(entry));
                warn_unsafe_path(unsafe_path);
                report_skipped(position, unsafe_path, ExtractOutcome::skipped_unsafe);
                return false;
            }
            case OutputStatus::set_file: {
                // Named as the file that would have been opened.
                const std::string set_file = to_native_path(redirected(set_, path));
                warn_set_file_skipped(set_file);
                report_skipped(position, set_file, ExtractOutcome::skipped_set_file);
                return false;
            }
        }
        File& file = *output.file;
        const std::string native_path = to_native_path(path);
        // What is written also goes to the digest, when the file has one to be held to; the
        // kernel's in-file copy would pass it by.
        const bool checks_digest = has_digest(selected);
        std::uint64_t digest_number = 0;
        if (checks_digest) {
            digest_number = digest_.begin();
            waiting_.make_room(digest_number);
        }
        FileSink sink(file, 0, checks_digest ? &digest_ : nullptr);

        bool expanded = true;
        try {
            if (selected.is_compressed()) {
                expanded = expand_file(reader_, position, sink, native_path);
            } else {
                // The next file's first chunks are expanded while this one's data moves.
                reader_.copy_to_file(position, sink, selected.is_scrambled());
            }
        } catch (const Interrupted&) {
            // A file whose bytes were not all written never stays under its name.
            file.close();
            output_files_.remove_unfinished(file);
            throw;
        }

        // Plain data gets the same size check as compressed data: a short copy shows. The
        // size warning takes the place of the digest's.
        Written written = Written::whole;
        if (!expanded)
            written = Written::not_expanded;
        else if (sink.written() != selected.expanded_size)
            written = Written::size_differs;
        if (checks_digest) digest_.end();
        if (checks_digest && written == Written::whole)
            waiting_.add(digest_number, position, native_path, selected.md5);
        else
            report(position, native_path, written, sink.written());

        // Time and read-only state go to the file just written, through its handle. A pipe
        // or a device the user named has none of its own to take: it is left as it is.
        if (file.is_regular()) {
            if (!file.set_times(dos_date_time_to_seconds(selected.dos_date, selected.dos_time)))
                warn_set_modification_time(native_path);
            file.set_read_only(selected.attributes & ATTRIBUTE_READ_ONLY);
        }
        file.close();
        return written == Written::whole;
    }

    const Options& options_;
    const CabinetSet& set_;
    const SetFiles& set_files_;
    const FileSelection& selection_;
    // Keeps the directories of one file for the next.
    OutputFiles output_files_{set_, set_files_};
    BackgroundDigest digest_;
    StoredDataReader reader_;
    bool all_whole_ = true;
    WaitingReports waiting_;
};

}  // namespace

bool extract_files(const Options& options, const CabinetSet& set, const SetFiles& set_files,
                   const FileSelection& selection, ExtractPass pass) {
    return Extraction(options, set, set_files, selection, pass).run();
}

}  // namespace is6cab
