#include "stream/zdata.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace is6cab {
namespace {

constexpr std::uint32_t LENGTH_FIELD_SIZE = 2;
constexpr std::uint32_t MAX_CHUNK_DATA = 0xFFFF;
constexpr std::uint32_t CHUNK_BUFFER_GRANULE = 4096;

// Releases the codec when a run's call leaves, also when a callback ends the program.
class Deflater {
  public:
    explicit Deflater(z_stream& stream) : stream_(stream) {}
    ~Deflater() { deflateEnd(&stream_); }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

  private:
    z_stream& stream_;
};

class Inflater {
  public:
    explicit Inflater(z_stream& stream) : stream_(stream) {}
    ~Inflater() { inflateEnd(&stream_); }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

  private:
    z_stream& stream_;
};

}  // namespace

std::int32_t ZDataStream::init(std::int32_t mode, std::uint32_t key, std::int32_t) {
    if (key != ZDATA_INIT_KEY) return set_status(ZDATA_BAD_KEY);
    mode_ = mode;
    block_size_ = ZDATA_DEFAULT_BLOCK_SIZE;
    data_buffer_ = nullptr;
    chunk_buffer_ = nullptr;
    own_chunk_buffer_.reset();
    started_ = true;
    return set_status(ZDATA_OK);
}

std::int32_t ZDataStream::set_parameter(std::uint32_t number, ZDataValue value) {
    if (!started_) return set_status(ZDATA_NOT_READY);
    switch (number) {
        case ZDATA_BLOCK_SIZE:
            block_size_ = value.number;
            return set_status(value.number < ZDATA_MIN_SIZE ? ZDATA_BAD_PARAMETER : ZDATA_OK);
        case ZDATA_CHUNK_BUFFER_SIZE:
            chunk_buffer_size_ = value.number;
            return set_status(value.number < ZDATA_MIN_SIZE ? ZDATA_BAD_PARAMETER : ZDATA_OK);
        case ZDATA_USER_DATA:
            user_data_ = value.pointer;
            break;
        case ZDATA_READ_CALLBACK:
            read_callback_ = value.callback;
            break;
        case ZDATA_WRITE_CALLBACK:
            write_callback_ = value.callback;
            break;
        case ZDATA_DATA_BUFFER:
            data_buffer_ = static_cast<std::uint8_t*>(value.pointer);
            break;
        case ZDATA_RESERVED:
            reserved_ = value.number;
            break;
        case ZDATA_CHUNK_BUFFER:
            chunk_buffer_ = static_cast<std::uint8_t*>(value.pointer);
            break;
        default:
            return set_status(ZDATA_BAD_PARAMETER);
    }
    return set_status(ZDATA_OK);
}

std::int32_t ZDataStream::begin_run(std::int32_t) {
    if (!started_ || !data_buffer_) return set_status(ZDATA_NOT_READY);
    set_status(ZDATA_OK);
    chunk_remaining_ = 0;
    switch (mode_) {
        case ZDATA_MODE_CALLER_BUFFER:
            return set_status(chunk_buffer_ ? ZDATA_OK : ZDATA_NOT_READY);
        case ZDATA_MODE_OWN_BUFFER: {
            chunk_buffer_size_ = block_size_;
            const std::size_t size = (std::size_t{block_size_} + CHUNK_BUFFER_GRANULE - 1) /
                                     CHUNK_BUFFER_GRANULE * CHUNK_BUFFER_GRANULE;
            own_chunk_buffer_.reset(new (std::nothrow) std::uint8_t[size]());
            chunk_buffer_ = own_chunk_buffer_.get();
            return set_status(chunk_buffer_ ? ZDATA_OK : ZDATA_ERROR);
        }
        default:
            return set_status(ZDATA_BAD_MODE);
    }
}

std::uint32_t ZDataStream::chunk_room() const {
    if (chunk_buffer_size_ <= LENGTH_FIELD_SIZE) return 0;
    return std::min(chunk_buffer_size_ - LENGTH_FIELD_SIZE, MAX_CHUNK_DATA);
}

std::int32_t ZDataStream::compress(std::int32_t level, std::uint32_t* consumed) {
    if (!started_ || !data_buffer_ || !chunk_buffer_) return set_status(ZDATA_NOT_READY);
    set_status(ZDATA_OK);

    z_stream stream{};
    if (deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        deflateEnd(&stream);
        return set_status(ZDATA_ERROR);
    }
    Deflater deflater(stream);
    const std::uint32_t room = chunk_room();
    std::uint32_t last_consumed = 0;

    for (;;) {
        std::uint32_t count = block_size_;
        if (read_callback_(data_buffer_, &count, user_data_) != 0) {
            set_status(ZDATA_CALLBACK_FAILED);
            break;
        }
        count = std::min(count, block_size_);
        last_consumed = 0;
        if (count == 0) break;

        stream.next_in = data_buffer_;
        stream.avail_in = count;
        stream.next_out = chunk_buffer_ + LENGTH_FIELD_SIZE;
        stream.avail_out = room;
        int result = deflate(&stream, Z_NO_FLUSH);
        if (result == Z_OK) {
            // Without renewing the room: a chunk that does not fit ends in Z_BUF_ERROR.
            do result = deflate(&stream, Z_FINISH);
            while (result == Z_OK);
        }
        last_consumed = count - stream.avail_in;
        if (result != Z_STREAM_END) {
            set_status(ZDATA_ERROR);
            break;
        }

        std::uint32_t length = room - stream.avail_out;
        chunk_buffer_[0] = static_cast<std::uint8_t>(length);
        chunk_buffer_[1] = static_cast<std::uint8_t>(length >> 8);
        std::uint32_t chunk_size = length + LENGTH_FIELD_SIZE;
        if (write_callback_(chunk_buffer_, &chunk_size, user_data_) != 0) {
            set_status(ZDATA_CALLBACK_FAILED);
            break;
        }
        // Every chunk is an independent stream: no history crosses into the next one.
        if (deflateReset(&stream) != Z_OK) {
            set_status(ZDATA_ERROR);
            break;
        }
    }
    if (consumed) *consumed = last_consumed;
    return status_;
}

std::int32_t ZDataStream::expand(std::int32_t) {
    if (!started_ || !data_buffer_ || !chunk_buffer_) return set_status(ZDATA_NOT_READY);
    set_status(ZDATA_OK);
    met_damaged_data_ = false;

    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return set_status(ZDATA_ERROR);
    Inflater inflater(stream);
    const std::uint32_t room = chunk_room();

    // A length field that the data ends in the middle of counts as 0: the end.
    auto read_length = [&](std::uint32_t& length) {
        std::uint8_t field[LENGTH_FIELD_SIZE];
        std::uint32_t count = LENGTH_FIELD_SIZE;
        if (read_callback_(field, &count, user_data_) != 0) return false;
        length = count == LENGTH_FIELD_SIZE ? (field[0] | field[1] << 8) : 0;
        return true;
    };

    std::uint32_t length = 0;
    if (!read_length(length)) return set_status(ZDATA_CALLBACK_FAILED);
    while (length != 0) {
        chunk_remaining_ = static_cast<std::uint16_t>(length);
        inflateReset(&stream);
        // Bytes of the previous chunk the inflater left over are dropped.
        stream.avail_in = 0;
        stream.next_out = data_buffer_;
        stream.avail_out = room;

        int result = Z_OK;
        while (result == Z_OK) {
            if (stream.avail_in == 0 && chunk_remaining_ > 0) {
                std::uint32_t count = std::min<std::uint32_t>(block_size_, chunk_remaining_);
                const std::uint32_t wanted = count;
                if (read_callback_(chunk_buffer_, &count, user_data_) != 0)
                    return set_status(ZDATA_CALLBACK_FAILED);
                count = std::min(count, wanted);
                chunk_remaining_ = static_cast<std::uint16_t>(chunk_remaining_ - count);
                stream.next_in = chunk_buffer_;
                stream.avail_in = count;
            }
            // Ends the chunk on Z_STREAM_END, on Z_BUF_ERROR (its bytes are used up without
            // a final block) and on damaged data, which only shows as a short output.
            result = inflate(&stream, Z_NO_FLUSH);
            if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR)
                met_damaged_data_ = true;

            std::uint32_t produced = room - stream.avail_out;
            if (produced > 0) {
                if (write_callback_(data_buffer_, &produced, user_data_) != 0)
                    return set_status(ZDATA_CALLBACK_FAILED);
                stream.next_out = data_buffer_;
                stream.avail_out = room;
            }
        }
        if (!read_length(length)) return set_status(ZDATA_CALLBACK_FAILED);
    }
    return status_;
}

std::int32_t ZDataStream::end_run() {
    if (!started_) return set_status(ZDATA_NOT_READY);
    if (mode_ == ZDATA_MODE_OWN_BUFFER) {
        own_chunk_buffer_.reset();
        chunk_buffer_ = nullptr;
    }
    // The codec lives only inside compress and expand, so no deflater is left to release.
    return set_status(ZDATA_OK);
}

std::int32_t ZDataStream::stop() {
    started_ = false;
    return set_status(ZDATA_OK);
}

}  // namespace is6cab
