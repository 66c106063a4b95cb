#pragma once

#include <cstdint>

#include "platform/file.hpp"
#include "stream/byte_flow.hpp"
#include "stream/file_flow.hpp"
#include "stream/md5.hpp"
#include "stream/volume_reader.hpp"

// The copy loops: extracting a file stored plain, and copying a byte count between open
// files (storing plain data, moving stored data inside a volume).
namespace is6cab {

inline constexpr std::uint32_t STORED_COPY_BUFFER_SIZE = 262144;
inline constexpr std::uint32_t RANGE_COPY_BUFFER_SIZE = 1048576;

enum CopyMode : std::int32_t {
    COPY_PLAIN = 0,
    COPY_UNSCRAMBLE = 1,
    COPY_SCRAMBLE = 2,
};

// Copies all of the reader's stored bytes to `sink`, unscrambling them when asked. Stops
// quietly when a read or write fails; the caller compares what the sink took.
void copy_stored_data(VolumeReader& reader, ByteSink& sink, bool unscramble);
// The same into a file: plain bytes bound for a regular file, with no digest to take, go
// with the kernel's in-file copy where it serves.
void copy_stored_data_to_file(VolumeReader& reader, FileSink& sink, bool unscramble);

// Copies exactly `count` bytes from `source` at *source_position to `destination` at
// *destination_position, advancing both. The digest, when given, sees the bytes as read,
// before any transform; the transform's position starts at 0 in every call. Returns only
// on success: a short read ends the run with exit code 3, a short write with exit code 12.
void copy_range(File& source, std::uint64_t* source_position, File& destination,
                std::uint64_t* destination_position, std::uint64_t count, CopyMode mode,
                Md5Digest* digest);

}  // namespace is6cab
