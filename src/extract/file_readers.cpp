/*
 * Decides which of two volume readers serves a file and when the other may start on the file after
 * it. reader_for records the position; next_run or read_ahead_of_copy then sets up the spare for
 * the position after that and keeps it in ahead_. The following reader_for swaps the two only if
 * the layer really ran ahead with the spare, and otherwise discards that work and begins the
 * current reader afresh.
 */
#include "extract/file_readers.hpp"

#include <exception>
#include <utility>

namespace is6cab {
namespace {

// Whether the two open files are known to be different files.
bool different_files(File& one, File& other) {
    // A file that gives no identity is not known to differ, so the answer is false and the caller
    // gives up reading ahead.
    const auto first = one.identity();
    const auto second = other.identity();
    return first && second && !(*first == *second);
}

}  // namespace

FileReaders::FileReaders(const CabinetSet& set, const FileSelection& selection,
                         DataStreams& streams, VolumeReader& first, VolumeReader& second,
                         ExtractPass pass, bool skips_unsafe)
    : set_(set),
      selection_(selection),
      zdata_(streams.zdata),
      current_(&first),
      spare_(&second),
      across_files_(pass == ExtractPass::across_files),
      skips_unsafe_(skips_unsafe) {
    if (across_files_) zdata_.set_next_run(next_run, this);
}

void* FileReaders::next_run(void* data) {
    auto& readers = *static_cast<FileReaders*>(data);
    // Handed out as a StreamContext pointer, the form reader_for compares and sets, because a void
    // pointer must be read back as the type it was made from.
    return readers.begin_next_quietly() ? static_cast<StreamContext*>(readers.spare_) : nullptr;
}

bool FileReaders::begin_next_quietly() {
    ahead_ = NOTHING_AHEAD;
    const std::size_t next = position_ + 1;
    if (next >= selection_.size()) return false;
    const SelectionEntry& entry = selection_[next];
    if ((skips_unsafe_ && entry.unsafe) || entry.file_index >= set_.files.size()) return false;
    if (!set_.files[entry.file_index].is_compressed()) return false;
    try {
        const std::uint32_t holder_index = data_holder(set_.files, entry.file_index);
        const FileDescriptor& holder = set_.files[holder_index];
        if (holder.volume == 0 ||
            !spare_->begin_file_quietly(holder_index, holder.volume, holder.data_offset,
                                        holder.compressed_size))
            return false;
    } catch (const std::exception&) {
        return false;  // damage is reported in its turn, and a lack of memory met there
    }
    // A volume the set is missing may be written as one of its files: the file being
    // written now is read in its turn, once it is whole.
    if (current_->destination && !different_files(*current_->destination, spare_->volume)) {
        spare_->close_volume();
        return false;
    }
    ahead_ = next;
    return true;
}

VolumeReader& FileReaders::reader_for(std::size_t position, File* output,
                                      std::uint32_t holder_index, const FileDescriptor& holder) {
    // Both tests are needed: the spare may be set up without the layer having used it. After
    // position 4, ahead_ is 5; a request for 6 fails the first test and drops what was read.
    if (ahead_ == position && zdata_.ran_ahead_for(static_cast<StreamContext*>(spare_))) {
        std::swap(current_, spare_);
        // The spare was begun without an output, so it gets this file's only now.
        current_->set_output(output);
    } else {
        zdata_.drop_run_ahead();
        spare_->close_volume();
        current_->begin_file(output, holder_index, holder.volume, holder.data_offset,
                             holder.compressed_size);
    }
    position_ = position;
    ahead_ = NOTHING_AHEAD;
    zdata_.set_parameter(ZDATA_USER_DATA, static_cast<StreamContext*>(current_));
    return *current_;
}

void FileReaders::read_ahead_of_copy() {
    if (across_files_ && begin_next_quietly())
        zdata_.run_ahead(static_cast<StreamContext*>(spare_));
}

}  // namespace is6cab
