#include "extract/stored_data_reader.hpp"

#include <exception>
#include <utility>

#include "cabset/records.hpp"
#include "stream/stream_copy.hpp"

namespace is6cab {

StoredDataReader::StoredDataReader(const CabinetSet& set, const FileSelection& selection,
                                   ExtractPass pass, bool skips_unsafe)
    : set_(set),
      selection_(selection),
      across_files_(pass == ExtractPass::across_files),
      skips_unsafe_(skips_unsafe),
      volumes_(set),
      first_(set, &volumes_),
      second_(set, &volumes_) {}

VolumeReader* StoredDataReader::begin_next_ahead(File* output) {
    ahead_ = NOTHING_AHEAD;
    const std::size_t next = position_ + 1;
    if (!across_files_ || next >= selection_.size()) return nullptr;
    const SelectionEntry& entry = selection_[next];
    if ((skips_unsafe_ && entry.unsafe) || entry.file_index >= set_.files.size()) return nullptr;
    if (!set_.files[entry.file_index].is_compressed()) return nullptr;
    try {
        const std::uint32_t holder_index = data_holder(set_.files, entry.file_index);
        const FileDescriptor& holder = set_.files[holder_index];
        if (holder.volume == 0) return nullptr;
        spare_->begin_file_ahead(holder_index, holder.volume, holder.data_offset,
                                 holder.stored_size(), output);
    } catch (const std::exception&) {
        return nullptr;  // damage is reported in its turn
    }
    ahead_ = next;
    return spare_;
}

VolumeReader& StoredDataReader::reader_for(std::size_t position) {
    if (ahead_ == position && decoder_.read_ahead_for(*spare_)) {
        std::swap(current_, spare_);
    } else {
        decoder_.drop_read_ahead();
        spare_->close_volume();
        const std::uint32_t holder_index = data_holder(set_.files, selection_[position].file_index);
        const FileDescriptor& holder = set_.files[holder_index];
        current_->begin_file(holder_index, holder.volume, holder.data_offset, holder.stored_size());
    }
    position_ = position;
    ahead_ = NOTHING_AHEAD;
    return *current_;
}

Decoded StoredDataReader::expand(std::size_t position, ByteSink& sink, File* output) {
    VolumeReader& reader = reader_for(position);
    // The spare is set up while the arguments are evaluated, before decoding starts; a null
    // pointer means that there is no next file to read ahead.
    const Decoded decoded = decoder_.decode(reader, sink, begin_next_ahead(output));
    reader.close_volume();
    return decoded;
}

void StoredDataReader::read_ahead_of_copy(File* output) {
    if (VolumeReader* next = begin_next_ahead(output)) decoder_.read_ahead(*next);
}

void StoredDataReader::copy(std::size_t position, ByteSink& sink, bool unscramble) {
    VolumeReader& reader = reader_for(position);
    read_ahead_of_copy(nullptr);
    copy_stored_data(reader, sink, unscramble);
    reader.close_volume();
}

void StoredDataReader::copy_to_file(std::size_t position, FileSink& sink, bool unscramble) {
    VolumeReader& reader = reader_for(position);
    read_ahead_of_copy(&sink.file());
    copy_stored_data_to_file(reader, sink, unscramble);
    reader.close_volume();
}

}  // namespace is6cab
