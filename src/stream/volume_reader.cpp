/*
 * Delivers one file's stored bytes as a single stream, although they may lie in pieces over
 * several volumes. begin_file sets the file up without opening anything; the first read or kernel
 * copy opens its volume, and each finished piece closes one so that the next is opened on demand.
 * Small reads pass through a read-ahead buffer, large ones go straight to the caller.
 * begin_reading_ahead can open the first volume early, and it gives up silently where a normal
 * read would end the run.
 */
#include "stream/volume_reader.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

#include "base/diagnostics.hpp"

namespace is6cab {

void VolumeReader::enter_volume(std::shared_ptr<OpenedVolume> opened) {
    // A split file's piece in this volume is given by the volume's first- or last-file
    // fields; a file the volume holds whole starts at its data offset.
    if (auto piece = continued_piece(opened->block, file_index_)) {
        // A file of 1000 bytes with 600 in this volume gets a piece of 600; the other 400 wait for
        // the next volume, whose block gives their place.
        source_position_ = piece->offset;
        piece_remaining_ = piece->size;
    } else {
        source_position_ = data_offset_;
        piece_remaining_ = remaining_;
    }
    volume_ = std::move(opened);
    ++next_volume_;
}

void VolumeReader::open_next_volume() {
    if (volumes_) return enter_volume(volumes_->open(next_volume_));
    enter_volume(std::make_shared<OpenedVolume>(
        open_volume_and_read_header(*set_, next_volume_, "cab", OpenMode::read_only)));
}

void VolumeReader::begin_file(std::uint32_t index, std::uint32_t first_volume, std::uint64_t offset,
                              std::uint64_t size) {
    // Also empties the read-ahead buffer, which may still hold bytes of the file before.
    close_volume();
    remaining_ = size;
    file_index_ = index;
    next_volume_ = first_volume;
    data_offset_ = offset;
    piece_remaining_ = 0;
    may_read_ahead_ = false;
    being_written_ = nullptr;
}

void VolumeReader::begin_file_ahead(std::uint32_t index, std::uint32_t first_volume,
                                    std::uint64_t offset, std::uint64_t size, File* being_written) {
    begin_file(index, first_volume, offset, size);
    // Set after begin_file, which clears both fields.
    may_read_ahead_ = true;
    being_written_ = being_written;
}

namespace {

// Whether the two open files are known to be different files.
bool different_files(File& one, File& other) {
    // An identity that cannot be had counts as not known to differ, so the answer is then false.
    const auto first = one.identity();
    const auto second = other.identity();
    return first && second && !(*first == *second);
}

}  // namespace

bool VolumeReader::begin_reading_ahead() {
    if (!may_read_ahead_ || volume_ || remaining_ == 0) return false;
    // One attempt per file: after a refusal the volume is opened by the ordinary read.
    may_read_ahead_ = false;
    try {
        std::shared_ptr<OpenedVolume> opened;
        if (volumes_) {
            opened = volumes_->open_quietly(next_volume_);
        } else if (auto alone = open_volume_quietly(*set_, next_volume_)) {
            opened = std::make_shared<OpenedVolume>(std::move(*alone));
        }
        if (!opened) return false;
        // The volume may be the very file that is being written, so it is read early only when the
        // two surely differ. next_volume_ has not moved yet, and the later open finds the same
        // volume.
        if (being_written_ && !different_files(*being_written_, opened->file)) return false;
        // Resized here, where a lack of memory throws, and not through allocate_or_exit. It comes
        // before enter_volume, so a throw leaves the reader's place unchanged.
        if (ahead_.size() < VOLUME_READ_AHEAD) ahead_.resize(VOLUME_READ_AHEAD);
        enter_volume(std::move(opened));
    } catch (const std::exception&) {
        return false;  // a lack of memory is met again in the file's turn
    }
    return true;
}

void VolumeReader::close_volume() {
    volume_.reset();
    ahead_begin_ = ahead_end_ = 0;
}

std::optional<std::size_t> VolumeReader::read(std::span<std::uint8_t> into) {
    if (remaining_ == 0) return 0;
    std::uint8_t* const buffer = into.data();
    const std::uint64_t wanted = std::min<std::uint64_t>(into.size(), remaining_);
    std::uint64_t got = 0;
    for (;;) {
        if (!volume_) open_next_volume();
        // With 100 bytes wanted and 60 left in the piece, this round asks for 60 and the next one
        // takes 40 from the following volume.
        const auto asked = static_cast<std::size_t>(std::min(piece_remaining_, wanted - got));
        std::size_t delivered = 0;
        // A large request skips the buffer, but only when that is empty: bytes already read ahead
        // come first in the file.
        if (ahead_begin_ == ahead_end_ && asked >= VOLUME_READ_AHEAD) {
            delivered = volume_->file.read_at(source_position_, buffer + got, asked);
            source_position_ += delivered;
        } else {
            if (ahead_begin_ == ahead_end_ && asked > 0) {
                const auto fill = static_cast<std::size_t>(
                    std::min<std::uint64_t>(piece_remaining_, VOLUME_READ_AHEAD));
                if (ahead_.size() < VOLUME_READ_AHEAD) ahead_ = allocate_or_exit(VOLUME_READ_AHEAD);
                ahead_begin_ = 0;
                ahead_end_ = volume_->file.read_at(source_position_, ahead_.data(), fill);
                // Now past all buffered bytes, while piece_remaining_ and remaining_ count only
                // delivered ones. The two agree again once the buffer is empty.
                source_position_ += ahead_end_;
            }
            delivered = std::min(asked, ahead_end_ - ahead_begin_);
            // A piece of 0 bytes delivers nothing, maybe before anything was read ahead.
            if (delivered > 0) std::memcpy(buffer + got, ahead_.data() + ahead_begin_, delivered);
            ahead_begin_ += delivered;
        }

        remaining_ -= delivered;
        piece_remaining_ -= delivered;
        got += delivered;
        if (piece_remaining_ == 0) close_volume();
        if (got == wanted || delivered == 0) break;
    }
    // Bytes are still due but none came, which differs from the 0 returned at the file's end.
    // After a partial delivery the caller gets the short count first.
    if (got == 0) return std::nullopt;
    return static_cast<std::size_t>(got);
}

void VolumeReader::copy_inside_system(FileSink& sink) {
    while (remaining_ > 0) {
        if (!volume_) open_next_volume();
        // Bytes already read ahead, and a piece of 0 bytes, go the usual way.
        const std::uint64_t wanted = std::min(piece_remaining_, remaining_);
        // With bytes in the buffer, source_position_ is already beyond them, and a copy from there
        // would leave them out.
        if (ahead_begin_ != ahead_end_ || wanted == 0) return;
        const std::uint64_t copied =
            volume_->file.copy_to(source_position_, sink.file(), sink.position(), wanted);
        source_position_ += copied;
        piece_remaining_ -= copied;
        remaining_ -= copied;
        // Moves the sink's position on, which is where the next copy or write goes.
        sink.count_copied(copied);
        if (piece_remaining_ == 0) close_volume();
        // A short copy leaves the volume open at the right place for read to go on.
        if (copied < wanted) return;
    }
}

bool VolumeReader::reads_quietly(std::size_t count) const {
    const std::uint64_t wanted = std::min<std::uint64_t>(count, remaining_);
    if (wanted == 0) return true;
    // Quiet means that read needs neither to open another volume nor to allocate the buffer, the
    // two steps that can end the run.
    return volume_ && ahead_.size() >= VOLUME_READ_AHEAD && piece_remaining_ >= wanted;
}

}  // namespace is6cab
