#include "stream/volume_reader.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

#include "base/diagnostics.hpp"

namespace is6cab {
namespace {

// Places the reader at the start of the file's piece in the volume just opened.
void enter_volume(VolumeReader& reader, OpenedVolume opened) {
    if (auto piece = continued_piece(opened.block, reader.file_index)) {
        reader.source_position = piece->offset;
        reader.piece_remaining = piece->size;
    } else {
        reader.source_position = reader.data_offset;
        reader.piece_remaining = reader.remaining;
    }
    reader.volume = std::move(opened.file);
    reader.source = &reader.volume;
    ++reader.next_volume;
}

void open_next_volume(VolumeReader& reader) {
    enter_volume(reader, open_volume_and_read_header(*reader.set, reader.next_volume, "cab",
                                                     OpenMode::read_only));
}

}  // namespace

void VolumeReader::begin_file(File* output, std::uint32_t index, std::uint32_t first_volume,
                              std::uint64_t offset, std::uint64_t size) {
    close_volume();
    destination = output;
    destination_position = 0;
    remaining = size;
    written = 0;
    file_index = index;
    next_volume = first_volume;
    data_offset = offset;
    piece_remaining = 0;
}

bool VolumeReader::begin_file_quietly(std::uint32_t index, std::uint32_t first_volume,
                                      std::uint64_t offset, std::uint64_t size) {
    begin_file(nullptr, index, first_volume, offset, size);
    if (remaining == 0) return false;
    std::optional<OpenedVolume> opened = open_volume_quietly(*set, next_volume);
    if (!opened) return false;
    try {
        if (ahead.size() < VOLUME_READ_AHEAD) ahead.resize(VOLUME_READ_AHEAD);
    } catch (const std::bad_alloc&) {
        return false;
    }
    enter_volume(*this, std::move(*opened));
    return true;
}

void VolumeReader::set_output(File* output) {
    destination = output;
    destination_position = 0;
    written = 0;
}

void VolumeReader::close_volume() {
    volume.close();
    source = nullptr;
    ahead_begin = ahead_end = 0;
}

std::int32_t read_volumes(std::uint8_t* buffer, std::uint32_t* count, void* user_data) {
    auto& reader = static_cast<VolumeReader&>(*static_cast<StreamContext*>(user_data));
    if (reader.remaining == 0) {
        *count = 0;
        return 0;
    }
    const std::uint64_t wanted = std::min<std::uint64_t>(*count, reader.remaining);
    std::uint64_t got = 0;
    int error = 0;
    for (;;) {
        if (!reader.source) open_next_volume(reader);
        const auto asked = static_cast<std::size_t>(std::min(reader.piece_remaining, wanted - got));
        std::size_t delivered = 0;
        if (reader.ahead_begin == reader.ahead_end && asked >= VOLUME_READ_AHEAD) {
            delivered = reader.volume.read_at(reader.source_position, buffer + got, asked);
            reader.source_position += delivered;
            if (delivered < asked) error = reader.volume.last_error();
        } else {
            if (reader.ahead_begin == reader.ahead_end && asked > 0) {
                const auto fill = static_cast<std::size_t>(
                    std::min<std::uint64_t>(reader.piece_remaining, VOLUME_READ_AHEAD));
                if (reader.ahead.size() < VOLUME_READ_AHEAD)
                    reader.ahead = allocate_or_exit(VOLUME_READ_AHEAD);
                reader.ahead_begin = 0;
                reader.ahead_end =
                    reader.volume.read_at(reader.source_position, reader.ahead.data(), fill);
                reader.source_position += reader.ahead_end;
                if (reader.ahead_end < fill) error = reader.volume.last_error();
            }
            delivered = std::min(asked, reader.ahead_end - reader.ahead_begin);
            // A piece of 0 bytes delivers nothing, maybe before anything was read ahead.
            if (delivered > 0)
                std::memcpy(buffer + got, reader.ahead.data() + reader.ahead_begin, delivered);
            reader.ahead_begin += delivered;
        }

        reader.remaining -= delivered;
        reader.piece_remaining -= delivered;
        got += delivered;
        if (reader.piece_remaining == 0) reader.close_volume();
        if (got == wanted || delivered == 0) break;
    }
    if (got == 0) return error != 0 ? error : STREAM_NO_ERROR_NUMBER;
    *count = static_cast<std::uint32_t>(got);
    return 0;
}

void copy_volumes_inside_system(VolumeReader& reader) {
    while (reader.remaining > 0) {
        if (!reader.source) open_next_volume(reader);
        // Bytes already read ahead, and a piece of 0 bytes, go the usual way.
        const std::uint64_t wanted = std::min(reader.piece_remaining, reader.remaining);
        if (reader.ahead_begin != reader.ahead_end || wanted == 0) return;
        const std::uint64_t copied = reader.volume.copy_to(
            reader.source_position, *reader.destination, reader.destination_position, wanted);
        reader.source_position += copied;
        reader.piece_remaining -= copied;
        reader.remaining -= copied;
        reader.destination_position += copied;
        reader.written += copied;
        if (reader.piece_remaining == 0) reader.close_volume();
        if (copied < wanted) return;
    }
}

bool read_volumes_is_quiet(std::uint32_t count, void* user_data) {
    const auto& reader = static_cast<VolumeReader&>(*static_cast<StreamContext*>(user_data));
    const std::uint64_t wanted = std::min<std::uint64_t>(count, reader.remaining);
    if (wanted == 0) return true;
    return reader.source && reader.ahead.size() >= VOLUME_READ_AHEAD &&
           reader.piece_remaining >= wanted;
}

}  // namespace is6cab
