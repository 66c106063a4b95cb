#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "stream/stream_context.hpp"
#include "stream/volume_reader.hpp"
#include "stream/zdata.hpp"

// The ZData layer as a command that moves file data uses it: 32000-byte blocks, the
// layer's own chunk buffer, and the stream callbacks over the command's context.
namespace is6cab {

inline constexpr std::uint32_t DATA_BUFFER_SIZE = 32000;

// What one command holds for its data streams, from setup until the run ends. It stays
// where it was made: the layer points into `data_buffer`.
struct DataStreams {
    DataStreams() = default;
    DataStreams(const DataStreams&) = delete;
    DataStreams& operator=(const DataStreams&) = delete;

    ZDataStream zdata;
    std::vector<std::uint8_t> data_buffer;
};

// For storing: the layer reads the disk file `context.source` through read_disk_file and
// writes through write_output. Without memory the run ends (exit code 6).
void setup_data_streams(DataStreams& streams, StreamContext& context);
// For extraction: the layer reads the file's stored bytes through read_volumes and
// writes through `write` (another callback when checking the bytes instead of writing).
void setup_data_streams(DataStreams& streams, VolumeReader& reader,
                        ZDataCallback write = write_output);

}  // namespace is6cab
