#include "stream/zdata.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>

#include "platform/processors.hpp"
#include "stream/chunk_codec.hpp"

namespace is6cab {
namespace {

constexpr std::uint32_t LENGTH_FIELD_SIZE = 2;
constexpr std::uint32_t MAX_CHUNK_DATA = 0xFFFF;
constexpr std::uint32_t CHUNK_BUFFER_GRANULE = 4096;
// Plain bytes of one chunk that a worker holds; a chunk that expands to more is streamed.
constexpr std::size_t EXPANDED_CHUNK_ROOM = 131072;

// Releases the codec when a run's call leaves, also when a callback ends the program.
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

class ZDataStream::RunSlots {
  public:
    explicit RunSlots(ZDataStream& zdata)
        : zdata_(zdata), exceptions_(std::uncaught_exceptions()) {}
    ~RunSlots() {
        ChunkPipeline& chunks = *zdata_.pipeline_;
        if (std::uncaught_exceptions() > exceptions_) {
            // The program ends: no job may outlive the call.
            chunks.settle();
            zdata_.ahead_ = {};
            return;
        }
        chunks.settle_oldest(chunks.pending() - zdata_.ahead_.slots);
    }
    RunSlots(const RunSlots&) = delete;
    RunSlots& operator=(const RunSlots&) = delete;

  private:
    ZDataStream& zdata_;
    int exceptions_;
};

ZDataStream::~ZDataStream() = default;

std::int32_t ZDataStream::init(std::int32_t mode, std::uint32_t key, std::int32_t) {
    if (key != ZDATA_INIT_KEY) return set_status(ZDATA_BAD_KEY);
    drop_run_ahead();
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

namespace {

std::uint32_t room_in(std::uint32_t chunk_buffer_size) {
    if (chunk_buffer_size <= LENGTH_FIELD_SIZE) return 0;
    return std::min(chunk_buffer_size - LENGTH_FIELD_SIZE, MAX_CHUNK_DATA);
}

}  // namespace

std::uint32_t ZDataStream::chunk_room() const {
    return room_in(chunk_buffer_size_);
}

std::uint32_t ZDataStream::next_run_room() const {
    // In mode 2 each run's own chunk buffer is as large as a block.
    return room_in(mode_ == ZDATA_MODE_OWN_BUFFER ? block_size_ : chunk_buffer_size_);
}

ChunkPipeline* ZDataStream::pipeline(std::size_t input) {
    // Output room for a whole chunk as compression makes it, and for the plain bytes of
    // most chunks (those of longer ones are streamed).
    const std::size_t output =
        std::max<std::size_t>(EXPANDED_CHUNK_ROOM, LENGTH_FIELD_SIZE + MAX_CHUNK_DATA);
    if (pipeline_ && pipeline_->input_capacity() >= input) return pipeline_.get();
    drop_run_ahead();
    pipeline_.reset();
    try {
        pipeline_ = std::make_unique<ChunkPipeline>(data_thread_count(), input, output);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return pipeline_.get();
}

std::int32_t ZDataStream::compress(std::int32_t level, std::uint32_t* consumed) {
    drop_run_ahead();
    if (!started_ || !data_buffer_ || !chunk_buffer_) return set_status(ZDATA_NOT_READY);
    set_status(ZDATA_OK);
    ChunkPipeline* chunks = deflate_level_is_valid(level) ? pipeline(block_size_) : nullptr;
    if (!chunks) return set_status(ZDATA_ERROR);
    RunSlots run_slots(*this);
    const std::uint32_t room = chunk_room();
    std::uint32_t last_consumed = 0;

    // The oldest block's chunk goes out; a block whose deflate form does not fit its chunk
    // fails the run, and nothing after it is written.
    auto write_oldest = [&] {
        ChunkSlot& slot = chunks->oldest();
        chunks->take_oldest();
        if (!slot.fits) {
            last_consumed = slot.input_size;
            set_status(ZDATA_ERROR);
            return false;
        }
        std::uint32_t chunk_size = slot.output_size;
        if (write_callback_(slot.output.data(), &chunk_size, user_data_) != 0) {
            set_status(ZDATA_CALLBACK_FAILED);
            return false;
        }
        return true;
    };
    auto write_all = [&] {
        while (!chunks->idle())
            if (!write_oldest()) return false;
        return true;
    };

    for (;;) {
        if (chunks->full() && !write_oldest()) break;
        if (!may_read_ahead(block_size_) && !write_all()) break;
        ChunkSlot& slot = chunks->next_slot();
        std::uint32_t count = block_size_;
        if (read_callback_(slot.input.data(), &count, user_data_) != 0) {
            // The chunks before this block go out first, as they would on one thread.
            if (write_all()) set_status(ZDATA_CALLBACK_FAILED);
            break;
        }
        count = std::min(count, block_size_);
        last_consumed = 0;
        if (count == 0) {
            write_all();
            break;
        }
        // Every chunk is an independent stream: no history crosses into the next one.
        slot.input_size = count;
        slot.level = level;
        slot.room = room;
        chunks->hand_over(deflate_block_job);
    }
    if (consumed) *consumed = last_consumed;
    return status_;
}

bool ZDataStream::write_pieces(std::uint8_t* bytes, std::uint32_t count) {
    const std::uint32_t room = chunk_room();
    while (count > 0) {
        std::uint32_t piece = std::min(count, room);
        const std::uint32_t size = piece;
        if (write_callback_(bytes, &piece, user_data_) != 0) return false;
        bytes += size;
        count -= size;
    }
    return true;
}

bool ZDataStream::stream_chunk(z_stream& stream, const std::uint8_t* first,
                               std::uint32_t first_count, std::uint16_t& remaining) {
    const ChunkEnd end = inflate_chunk_with_zlib(
        stream,
        [&](const std::uint8_t*& bytes, std::uint32_t& count) {
            if (first) {
                bytes = first;
                count = first_count;
                first = nullptr;
                return ChunkFeed::bytes;
            }
            if (remaining == 0) return ChunkFeed::none;
            count = std::min<std::uint32_t>(block_size_, remaining);
            const std::uint32_t wanted = count;
            if (read_callback_(chunk_buffer_, &count, user_data_) != 0) return ChunkFeed::failed;
            count = std::min(count, wanted);
            remaining = static_cast<std::uint16_t>(remaining - count);
            bytes = chunk_buffer_;
            return ChunkFeed::bytes;
        },
        [&](std::uint8_t* bytes, std::uint32_t count) {
            return write_callback_(bytes, &count, user_data_) == 0;
        },
        data_buffer_, chunk_room(), &met_damaged_data_);
    return end == ChunkEnd::done;
}

bool ZDataStream::write_oldest_expanded(z_stream& stream) {
    ChunkSlot& slot = pipeline_->oldest();
    bool written = false;
    if (slot.fits) {
        met_damaged_data_ = met_damaged_data_ || slot.damaged;
        written = write_pieces(slot.output.data(), slot.output_size);
    } else {
        // Its plain bytes are more than a slot holds: zlib streams them here.
        std::uint16_t none_left = 0;
        written = stream_chunk(stream, slot.input.data(), slot.input_size, none_left);
    }
    pipeline_->take_oldest();
    return written;
}

bool ZDataStream::read_length_field(void* user_data, std::uint32_t& length) {
    std::uint8_t field[LENGTH_FIELD_SIZE];
    std::uint32_t count = LENGTH_FIELD_SIZE;
    if (read_callback_(field, &count, user_data) != 0) return false;
    // A length field that the data ends in the middle of counts as 0: the end.
    length = count == LENGTH_FIELD_SIZE ? (field[0] | field[1] << 8) : 0;
    return true;
}

void ZDataStream::drop_run_ahead() {
    if (ahead_.user_data && pipeline_) pipeline_->settle();
    ahead_ = {};
}

ZDataStream::Ahead ZDataStream::adopt_run_ahead() {
    const Ahead ahead = ahead_;
    if (ahead.user_data == user_data_ && ahead.read_callback == read_callback_ &&
        ahead.read_guard == read_guard_ && ahead.block_size == block_size_ &&
        ahead.room == next_run_room()) {
        ahead_ = {};
        return ahead;
    }
    drop_run_ahead();
    return {};
}

void ZDataStream::run_ahead(void* user_data) {
    if (!started_ || !user_data || ahead_.user_data) return;
    ChunkPipeline* chunks = pipeline(MAX_CHUNK_DATA);
    if (!chunks || !chunks->idle()) return;
    read_ahead(user_data, nullptr);
}

bool ZDataStream::read_ahead(void* user_data, z_stream* stream) {
    if (!user_data || !pipeline_ || ahead_.user_data) return true;
    ChunkPipeline& chunks = *pipeline_;
    const std::uint32_t room = next_run_room();
    ahead_ = {.user_data = user_data,
              .read_callback = read_callback_,
              .read_guard = read_guard_,
              .block_size = block_size_,
              .room = room};
    auto quiet = [&](std::uint32_t count) { return !read_guard_ || read_guard_(count, user_data); };
    // A free slot for the next chunk: the current run's oldest chunk goes out to make one.
    // False when the ring holds only chunks read ahead, or a write failed (`written`).
    bool written = true;
    auto free_slot = [&] {
        while (chunks.full()) {
            if (chunks.pending() == ahead_.slots || !stream) return false;
            if (!write_oldest_expanded(*stream)) return written = false;
        }
        return true;
    };
    for (;;) {
        if (!quiet(LENGTH_FIELD_SIZE) || !free_slot()) return written;
        std::uint32_t length = 0;
        if (!read_length_field(user_data, length)) {
            ahead_.stop = AheadStop::failed;
            return true;
        }
        if (length == 0) {
            ahead_.stop = AheadStop::ended;
            return true;
        }
        ahead_.stop = AheadStop::have_length;
        ahead_.length = length;
        if (room == 0 || length > block_size_ || !quiet(length)) return true;
        ChunkSlot& slot = chunks.next_slot();
        std::uint32_t count = length;
        if (read_callback_(slot.input.data(), &count, user_data) != 0) {
            ahead_.stop = AheadStop::failed;
            return true;
        }
        count = std::min(count, length);
        if (count < length) {
            ahead_.stop = AheadStop::partial;
            ahead_.count = count;
            return true;
        }
        slot.input_size = count;
        slot.room = room;
        chunks.hand_over(inflate_chunk_job);
        ++ahead_.slots;
        ahead_.stop = AheadStop::need_length;
    }
}

std::int32_t ZDataStream::expand(std::int32_t) {
    if (!started_ || !data_buffer_ || !chunk_buffer_) {
        drop_run_ahead();
        return set_status(ZDATA_NOT_READY);
    }
    set_status(ZDATA_OK);
    met_damaged_data_ = false;

    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
        drop_run_ahead();
        return set_status(ZDATA_ERROR);
    }
    Inflater inflater(stream);
    // A whole chunk, as long as a length can say.
    ChunkPipeline* chunks = pipeline(MAX_CHUNK_DATA);
    if (!chunks) return set_status(ZDATA_ERROR);
    // Chunks read ahead for this run are its first; it goes on where their reading stopped.
    const Ahead start = adopt_run_ahead();
    RunSlots run_slots(*this);
    const std::uint32_t room = chunk_room();

    // This run's chunks are the oldest; those read ahead for the next run follow them.
    auto write_all = [&] {
        while (chunks->pending() > ahead_.slots)
            if (!write_oldest_expanded(stream)) return false;
        return true;
    };
    // A read that could end the run or show something waits until everything before it
    // is written, as on one thread.
    auto make_way_for_read = [&](std::uint32_t count) {
        return may_read_ahead(count) || write_all();
    };
    auto failed = [&] { return set_status(ZDATA_CALLBACK_FAILED); };

    auto read_length = [&](std::uint32_t& length) {
        if (!make_way_for_read(LENGTH_FIELD_SIZE)) return false;
        if (!read_length_field(user_data_, length)) {
            write_all();
            return false;
        }
        return true;
    };
    // A chunk that came short: zlib asks for the rest when it needs it, so it streams here.
    auto stream_short_chunk = [&](std::uint8_t* bytes, std::uint32_t count) {
        chunk_remaining_ = static_cast<std::uint16_t>(chunk_remaining_ - count);
        return write_all() && stream_chunk(stream, bytes, count, chunk_remaining_);
    };

    std::uint32_t length = 0;
    switch (start.stop) {
        case AheadStop::need_length:
            if (!read_length(length)) return failed();
            break;
        case AheadStop::have_length:
            length = start.length;
            break;
        case AheadStop::partial:
            chunk_remaining_ = static_cast<std::uint16_t>(start.length);
            if (!stream_short_chunk(chunks->next_slot().input.data(), start.count) ||
                !read_length(length))
                return failed();
            break;
        case AheadStop::ended:
            break;
        case AheadStop::failed:
            write_all();
            return failed();
    }
    while (length != 0) {
        chunk_remaining_ = static_cast<std::uint16_t>(length);
        // A chunk that zlib reads in one request goes to the workers whole; a longer one
        // is streamed here, since where its reading stops depends on its deflate data.
        if (room == 0 || length > block_size_) {
            if (!write_all() || !stream_chunk(stream, nullptr, 0, chunk_remaining_))
                return failed();
        } else {
            if (chunks->full() && !write_oldest_expanded(stream)) return failed();
            if (!make_way_for_read(length)) return failed();
            ChunkSlot& slot = chunks->next_slot();
            std::uint32_t count = length;
            if (read_callback_(slot.input.data(), &count, user_data_) != 0) {
                write_all();
                return failed();
            }
            count = std::min(count, length);
            if (count == length) {
                chunk_remaining_ = 0;
                slot.input_size = count;
                slot.room = room;
                chunks->hand_over(inflate_chunk_job);
            } else if (!stream_short_chunk(slot.input.data(), count)) {
                return failed();
            }
        }
        if (!read_length(length)) return failed();
    }
    // All of this run is read: the next run's first chunks go to the workers while the
    // last of this one are written.
    if (next_run_ && !read_ahead(next_run_(next_run_data_), &stream)) return failed();
    if (!write_all()) return failed();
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
    drop_run_ahead();
    started_ = false;
    return set_status(ZDATA_OK);
}

}  // namespace is6cab
