#include "extract/check.hpp"

#include "base/console.hpp"
#include "base/diagnostics.hpp"
#include "cabset/bytes.hpp"
#include "cabset/records.hpp"
#include "extract/digest_check.hpp"
#include "extract/expansion_failure.hpp"
#include "extract/json_reports.hpp"
#include "extract/stored_data_reader.hpp"
#include "extract/waiting_reports.hpp"
#include "platform/interrupts.hpp"
#include "stream/background_digest.hpp"
#include "stream/file_flow.hpp"

namespace is6cab {
namespace {

enum class Finding { good, cannot_decompress, size_differs, digest_differs };

const char* text_of(Finding finding) {
    switch (finding) {
        case Finding::good:
            return "OK";
        case Finding::cannot_decompress:
            return "can not be decompressed";
        case Finding::size_differs:
            return "size does not match";
        case Finding::digest_differs:
            return "MD5 does not match";
    }
    return "";
}

// Expands the file's stored data into the digest. False when the decoder fails or meets
// deflate data it cannot inflate; anything thrown inside ends the run (exit code 26), as it
// does in extraction.
bool expand(StoredDataReader& reader, std::size_t position, DigestSink& sink) {
    try {
        const Decoded decoded = reader.expand(position, sink, nullptr);
        return decoded.end == DecodeEnd::whole && !decoded.met_damaged_data;
    } catch (...) {
        fatal_expansion_exception();
    }
}

// One run of the check over the selection. A file whose stored data reads back whole does
// not wait for its digest: the next file is read while the digest is taken, and its line
// waits (see WaitingReports).
class Check {
  public:
    Check(const Options& options, const CabinetSet& set, const FileSelection& selection,
          ExtractPass pass)
        : options_(options),
          set_(set),
          selection_(selection),
          groups_(options.groups_as_dirs ? std::optional(FileGroupLookup(set)) : std::nullopt),
          reader_(set, selection, pass, false),
          waiting_(
              digest_, [this](std::size_t position, const std::string& name, bool digest_matches) {
                  report(position, name, digest_matches ? Finding::good : Finding::digest_differs);
              }) {}

    std::uint32_t run() {
        try {
            for (std::size_t position = 0; position < selection_.size(); ++position)
                check_file(position);
        } catch (...) {
            // What the run showed before it ended comes before what ends it.
            waiting_.show_all();
            throw;
        }
        waiting_.show_all();
        if (options_.supplementary_output)
            errf("%u files checked, %u damaged\n", checked_, damaged_);
        return damaged_;
    }

  private:
    // Under -j every file checked gets its object, in the place of its line.
    void report(std::size_t position, const std::string& name, Finding finding) {
        ++checked_;
        if (finding != Finding::good) ++damaged_;
        if (options_.json)
            report_json(position, finding);
        else if (finding != Finding::good || options_.verbose)
            out(shown_out(name) + ": " + text_of(finding) + "\n");
    }

    void report_json(std::size_t position, Finding finding) const {
        const std::uint32_t index = selection_[position].file_index;
        CheckOutcome outcome = CheckOutcome::passed;
        if (finding == Finding::cannot_decompress) outcome = CheckOutcome::damaged_data;
        if (finding == Finding::size_differs) outcome = CheckOutcome::size_mismatch;
        if (finding == Finding::digest_differs) outcome = CheckOutcome::md5_mismatch;
        const bool md5_checked = (finding == Finding::good || finding == Finding::digest_differs) &&
                                 has_digest(set_.files.at(index));
        write_checked_file_json(set_, index, cabinet_path_of(set_, index, nullptr), outcome,
                                md5_checked);
    }

    void check_file(std::size_t position) {
        stop_if_interrupted();
        const std::uint32_t index = selection_[position].file_index;
        // The selected entry tells how its data is stored and what it must read back as; the
        // head of its link chain tells where the data lies.
        const FileDescriptor& selected = set_.files.at(index);
        const FileDescriptor& holder = set_.files[data_holder(set_.files, index)];
        // Volumes are numbered from 1: stored data said to lie in volume 0 is damage.
        if (holder.volume == 0 && holder.stored_size() != 0)
            throw DamagedSet("stored data in volume 0");

        const bool checks_digest = has_digest(selected);
        std::uint64_t digest_number = 0;
        if (checks_digest) {
            digest_number = digest_.begin();
            waiting_.make_room(digest_number);
        }
        DigestSink sink(checks_digest ? &digest_ : nullptr);
        bool expanded = true;
        if (selected.is_compressed()) {
            expanded = expand(reader_, position, sink);
        } else {
            reader_.copy(position, sink, selected.is_scrambled());
        }
        if (checks_digest) digest_.end();

        const std::string name = cabinet_path_of(set_, index, groups_ ? &*groups_ : nullptr);
        if (!expanded) return report(position, name, Finding::cannot_decompress);
        if (sink.written() != selected.expanded_size)
            return report(position, name, Finding::size_differs);
        if (checks_digest) return waiting_.add(digest_number, position, name, selected.md5);
        report(position, name, Finding::good);
    }

    const Options& options_;
    const CabinetSet& set_;
    const FileSelection& selection_;
    std::optional<FileGroupLookup> groups_;  // made only when names start with the group's
    BackgroundDigest digest_;
    StoredDataReader reader_;
    std::uint32_t checked_ = 0;
    std::uint32_t damaged_ = 0;
    WaitingReports waiting_;
};

}  // namespace

std::uint32_t check_files(const Options& options, const CabinetSet& set,
                          const FileSelection& selection, ExtractPass pass) {
    return Check(options, set, selection, pass).run();
}

}  // namespace is6cab
