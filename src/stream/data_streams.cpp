#include "stream/data_streams.hpp"

#include "base/diagnostics.hpp"

namespace is6cab {
namespace {

// The results are not looked at: with the fixed key and sizes every call succeeds.
void configure(DataStreams& streams, StreamContext& context, ZDataCallback read_callback,
               ZDataCallback write_callback) {
    ZDataStream& zdata = streams.zdata;
    zdata.init(ZDATA_MODE_OWN_BUFFER, ZDATA_INIT_KEY, 0);
    streams.data_buffer = allocate_or_exit(DATA_BUFFER_SIZE);
    zdata.set_parameter(ZDATA_DATA_BUFFER, streams.data_buffer.data());
    zdata.set_parameter(ZDATA_BLOCK_SIZE, DATA_BUFFER_SIZE);
    zdata.set_parameter(ZDATA_USER_DATA, &context);
    zdata.set_parameter(ZDATA_WRITE_CALLBACK, write_callback);
    zdata.set_parameter(ZDATA_READ_CALLBACK, read_callback);
}

}  // namespace

void setup_data_streams(DataStreams& streams, StreamContext& context) {
    configure(streams, context, read_disk_file, write_output);
}

void setup_data_streams(DataStreams& streams, VolumeReader& reader, ZDataCallback write) {
    // The user data is the reader seen as a StreamContext: the write callback takes it so,
    // and read_volumes turns it back into the reader.
    configure(streams, reader, read_volumes, write);
}

}  // namespace is6cab
