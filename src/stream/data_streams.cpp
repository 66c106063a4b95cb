#include "stream/data_streams.hpp"

#include "base/diagnostics.hpp"

namespace is6cab {
namespace {

// The results are not looked at: with the fixed key and sizes every call succeeds.
void configure(DataStreams& streams, StreamContext& context, ZDataCallback read_callback,
               ZDataCallback write_callback, ZDataReadGuard read_guard) {
    ZDataStream& zdata = streams.zdata;
    zdata.init(ZDATA_MODE_OWN_BUFFER, ZDATA_INIT_KEY, 0);
    streams.data_buffer = allocate_or_exit(DATA_BUFFER_SIZE);
    zdata.set_parameter(ZDATA_DATA_BUFFER, streams.data_buffer.data());
    zdata.set_parameter(ZDATA_BLOCK_SIZE, DATA_BUFFER_SIZE);
    zdata.set_parameter(ZDATA_USER_DATA, &context);
    zdata.set_parameter(ZDATA_WRITE_CALLBACK, write_callback);
    zdata.set_parameter(ZDATA_READ_CALLBACK, read_callback);
    zdata.set_read_guard(read_guard);
}

}  // namespace

void setup_data_streams(DataStreams& streams, StreamContext& context) {
    // Reading a disk file never ends the run.
    configure(streams, context, read_disk_file, write_output, nullptr);
}

void setup_data_streams(DataStreams& streams, VolumeReader& reader, ZDataCallback write) {
    // The user data is the reader seen as a StreamContext: the write callback takes it so,
    // and read_volumes turns it back into the reader.
    // Reading on into the next volume opens it, which may end the run: that read waits
    // until everything before it is written.
    configure(streams, reader, read_volumes, write, read_volumes_is_quiet);
}

}  // namespace is6cab
