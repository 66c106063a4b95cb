#pragma once

#include <cstdint>

#include "platform/file.hpp"
#include "stream/md5.hpp"

// The context that the stream callbacks share, and the callbacks over plain files.
namespace is6cab {

// Files have no position of their own: the context keeps where the next read and the
// next write go, and advances them.
struct StreamContext {
    File* source = nullptr;  // input; none when null
    std::uint64_t source_position = 0;
    File* destination = nullptr;  // output
    std::uint64_t destination_position = 0;
    std::uint64_t remaining = 0;  // input bytes still to deliver
    std::uint64_t written = 0;    // bytes written by write_output so far
    Md5Digest* digest = nullptr;  // fed with every byte read_disk_file delivers, when set
};

// What a callback returns for a failure that left no system error number.
inline constexpr std::int32_t STREAM_NO_ERROR_NUMBER = -1;

// ZData read callback over `source` (a disk file being stored); user_data is the
// StreamContext. Delivers at most `remaining` bytes, then reports the end.
std::int32_t read_disk_file(std::uint8_t* buffer, std::uint32_t* count, void* user_data);
// ZData write callback to `destination`; user_data is the StreamContext (or a VolumeReader
// seen as one). Counts the bytes in `written`. A destination that is no regular file is
// written in order, without positions.
std::int32_t write_output(std::uint8_t* buffer, std::uint32_t* count, void* user_data);

}  // namespace is6cab
