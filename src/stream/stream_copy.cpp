/*
 * Copies file data through a buffer in two ways. Extraction pulls from a VolumeReader until it
 * runs dry and pushes into a sink, after an optional kernel copy that needs no buffer. copy_range
 * instead moves a known count between two open files, and ends the run where it falls short.
 */
#include "stream/stream_copy.hpp"

#include <algorithm>

#include "base/diagnostics.hpp"
#include "cabset/checked_io.hpp"
#include "stream/scramble.hpp"

namespace is6cab {

void copy_stored_data(VolumeReader& reader, ByteSink& sink, bool unscramble_data) {
    std::vector<std::uint8_t> buffer = allocate_or_exit(STORED_COPY_BUFFER_SIZE);
    // Starts at 0 and runs on across the reads, so unscrambling needs a reader that has delivered
    // nothing of its file yet.
    std::uint64_t position = 0;
    for (;;) {
        const std::optional<std::size_t> count = reader.read(buffer);
        if (!count || *count == 0) break;
        if (unscramble_data)
            unscramble(buffer.data(), static_cast<std::uint32_t>(*count), &position);
        if (!sink.write(std::span(buffer.data(), *count))) break;
    }
}

void copy_stored_data_to_file(VolumeReader& reader, FileSink& sink, bool unscramble_data) {
    // A pipe or a device takes the bytes from the buffer.
    if (!unscramble_data && !sink.digests() && sink.file().is_regular())
        reader.copy_inside_system(sink);
    // The kernel copy may stop anywhere, even at once. Reader and sink have both advanced by what
    // it moved, so this loop takes up the rest, or finds nothing left.
    copy_stored_data(reader, sink, unscramble_data);
}

void copy_range(File& source, std::uint64_t* source_position, File& destination,
                std::uint64_t* destination_position, std::uint64_t count, CopyMode mode,
                Md5Digest* digest) {
    if (count == 0) return;
    std::vector<std::uint8_t> buffer = allocate_or_exit(
        static_cast<std::size_t>(std::min<std::uint64_t>(RANGE_COPY_BUFFER_SIZE, count)));
    std::uint64_t position = 0;
    // A count of 2500000 goes as two pieces of 1048576 and one of 402848. Pieces run from low to
    // high offsets, so an overlapping move within one file that takes several pieces must go
    // toward lower offsets.
    while (count > 0) {
        const auto n =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(RANGE_COPY_BUFFER_SIZE, count));
        read_exactly(source, *source_position, std::span(buffer.data(), n));
        *source_position += n;
        if (digest) md5_update(*digest, buffer.data(), n);
        if (mode == COPY_SCRAMBLE) scramble(buffer.data(), n, &position);
        if (mode == COPY_UNSCRAMBLE) unscramble(buffer.data(), n, &position);
        write_exactly(destination, *destination_position, std::span(buffer.data(), n));
        *destination_position += n;
        count -= n;
    }
}

}  // namespace is6cab
