#include "stream/chunk_decoder.hpp"

#include <zlib.h>

#include <algorithm>
#include <exception>
#include <new>

#include "base/diagnostics.hpp"
#include "platform/processors.hpp"
#include "stream/chunk_codec.hpp"
#include "stream/chunk_format.hpp"

namespace is6cab {
namespace {

// Plain bytes of one chunk that a worker holds; a chunk that expands to more is streamed.
constexpr std::size_t EXPANDED_CHUNK_ROOM = 131072;

// Releases the inflater when a decode leaves, also when a write ends the program.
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

// What one decode works with.
struct ChunkDecoder::Run {
    ByteSource& source;
    ByteSink& sink;
    z_stream& stream;
    ChunkPipeline& chunks;
    bool damaged = false;
};

// Waits for the jobs of the run and frees their slots on leaving decode, also when a read
// or a write ends the program: no job outlives its run. Those read ahead for the next stay,
// unless something was thrown.
class ChunkDecoder::RunSlots {
  public:
    RunSlots(ChunkDecoder& decoder, ChunkPipeline& chunks)
        : decoder_(decoder), chunks_(chunks), exceptions_(std::uncaught_exceptions()) {}
    ~RunSlots() {
        if (std::uncaught_exceptions() > exceptions_) {
            chunks_.settle();
            decoder_.ahead_ = {};
            return;
        }
        chunks_.settle_oldest(chunks_.pending() - decoder_.ahead_.slots);
    }
    RunSlots(const RunSlots&) = delete;
    RunSlots& operator=(const RunSlots&) = delete;

  private:
    ChunkDecoder& decoder_;
    ChunkPipeline& chunks_;
    int exceptions_;
};

ChunkDecoder::ChunkDecoder()
    : read_buffer_(allocate_or_exit(CHUNK_BLOCK_SIZE)),
      plain_buffer_(allocate_or_exit(CHUNK_BLOCK_SIZE)) {}

ChunkDecoder::~ChunkDecoder() = default;

ChunkPipeline* ChunkDecoder::pipeline() {
    if (pipeline_) return pipeline_.get();
    try {
        // A whole chunk, as long as a length can say, and the plain bytes of most chunks.
        pipeline_ = std::make_unique<ChunkPipeline>(data_thread_count(), MAX_CHUNK_DATA,
                                                    EXPANDED_CHUNK_ROOM);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return pipeline_.get();
}

void ChunkDecoder::drop_read_ahead() {
    if (ahead_.source && pipeline_) pipeline_->settle();
    ahead_ = {};
}

ChunkDecoder::Reading ChunkDecoder::adopt_read_ahead(const ByteSource& source) {
    if (ahead_.source == &source) {
        const Reading reading = ahead_.reading;
        ahead_ = {};
        return reading;
    }
    drop_read_ahead();
    return {};
}

void ChunkDecoder::read_length(ByteSource& source, Reading& reading) {
    std::uint8_t field[CHUNK_LENGTH_FIELD_SIZE];
    const std::optional<std::size_t> count = source.read(field);
    if (!count) {
        reading = {.next = Reading::Next::failure};
        return;
    }
    // A length field that the data ends in the middle of counts as 0: the end.
    const std::uint32_t length = *count == CHUNK_LENGTH_FIELD_SIZE ? field[0] | field[1] << 8 : 0;
    reading = length == 0 ? Reading{.next = Reading::Next::end}
                          : Reading{.next = Reading::Next::chunk, .length = length};
}

void ChunkDecoder::read_chunk(ByteSource& source, Reading& reading) {
    ChunkPipeline& chunks = *pipeline_;
    ChunkSlot& slot = chunks.next_slot();
    const std::optional<std::size_t> read =
        source.read(std::span(slot.input.data(), reading.length));
    if (!read) {
        reading = {.next = Reading::Next::failure};
        return;
    }
    const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(*read, reading.length));
    if (count < reading.length) {
        // It came short: zlib asks for the rest when it needs it, so it is streamed.
        reading = {.next = Reading::Next::rest_of_chunk, .length = reading.length, .count = count};
        return;
    }
    slot.input_size = count;
    slot.room = CHUNK_ROOM;
    chunks.hand_over(inflate_chunk_job);
    reading = {};
}

bool ChunkDecoder::write_pieces(Run& run, const std::uint8_t* bytes, std::uint32_t count) {
    while (count > 0) {
        const std::uint32_t piece = std::min(count, CHUNK_ROOM);
        if (!run.sink.write(std::span(bytes, piece))) return false;
        bytes += piece;
        count -= piece;
    }
    return true;
}

bool ChunkDecoder::stream_chunk(Run& run, const std::uint8_t* first, std::uint32_t first_count,
                                std::uint32_t remaining) {
    const ChunkEnd end = inflate_chunk_with_zlib(
        run.stream,
        [&](const std::uint8_t*& bytes, std::uint32_t& count) {
            if (first) {
                bytes = first;
                count = first_count;
                first = nullptr;
                return ChunkFeed::bytes;
            }
            if (remaining == 0) return ChunkFeed::none;
            const std::uint32_t wanted = std::min(CHUNK_BLOCK_SIZE, remaining);
            const std::optional<std::size_t> read =
                run.source.read(std::span(read_buffer_.data(), wanted));
            if (!read) return ChunkFeed::failed;
            count = static_cast<std::uint32_t>(std::min<std::size_t>(*read, wanted));
            remaining -= count;
            bytes = read_buffer_.data();
            return ChunkFeed::bytes;
        },
        [&](std::uint8_t* bytes, std::uint32_t count) {
            return run.sink.write(std::span(bytes, count));
        },
        plain_buffer_.data(), CHUNK_ROOM, &run.damaged);
    return end == ChunkEnd::done;
}

bool ChunkDecoder::write_oldest(Run& run) {
    ChunkSlot& slot = run.chunks.oldest();
    bool written = false;
    if (slot.fits) {
        run.damaged = run.damaged || slot.damaged;
        written = write_pieces(run, slot.output.data(), slot.output_size);
    } else {
        // Its plain bytes are more than a slot holds: zlib streams them here.
        written = stream_chunk(run, slot.input.data(), slot.input_size, 0);
    }
    run.chunks.take_oldest();
    return written;
}

bool ChunkDecoder::write_all(Run& run) {
    // The run's chunks are the oldest; those read ahead for the next follow them.
    while (run.chunks.pending() > ahead_.slots)
        if (!write_oldest(run)) return false;
    return true;
}

void ChunkDecoder::read_ahead(ByteSource& next) {
    if (ahead_.source) return;
    ChunkPipeline* chunks = pipeline();
    if (!chunks || !chunks->idle()) return;
    fill_ahead(next, nullptr);
}

bool ChunkDecoder::fill_ahead(ByteSource& next, Run* run) {
    if (ahead_.source || !next.begin_reading_ahead()) return true;
    ChunkPipeline& chunks = *pipeline_;
    ahead_ = {};
    ahead_.source = &next;
    Reading& reading = ahead_.reading;
    // A free slot for the next chunk: the run's oldest chunk goes out to make one. False
    // when the ring holds only chunks read ahead, or a write failed (`written`).
    bool written = true;
    auto free_slot = [&] {
        while (chunks.full()) {
            if (chunks.pending() == ahead_.slots || !run) return false;
            if (!write_oldest(*run)) return written = false;
        }
        return true;
    };
    while (reading.next == Reading::Next::length) {
        if (!next.reads_quietly(CHUNK_LENGTH_FIELD_SIZE) || !free_slot()) break;
        read_length(next, reading);
        // A chunk longer than a block is streamed in its own turn.
        if (reading.next != Reading::Next::chunk || reading.length > CHUNK_BLOCK_SIZE ||
            !next.reads_quietly(reading.length))
            break;
        read_chunk(next, reading);
        if (reading.next == Reading::Next::length) ++ahead_.slots;
    }
    return written;
}

Decoded ChunkDecoder::decode(ByteSource& source, ByteSink& sink, ByteSource* next) {
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
        drop_read_ahead();
        return {DecodeEnd::failed};
    }
    Inflater inflater(stream);
    ChunkPipeline* chunks = pipeline();
    if (!chunks) return {DecodeEnd::failed};
    // Chunks read ahead for this source are its first; it goes on where their reading stopped.
    Reading reading = adopt_read_ahead(source);
    RunSlots run_slots(*this, *chunks);
    Run run{source, sink, stream, *chunks};
    auto failed = [&] { return Decoded{DecodeEnd::failed, run.damaged}; };
    // A read that could end the run or show something waits until everything before it is
    // written, as on one thread.
    auto make_way_for_read = [&](std::uint32_t count) {
        return source.reads_quietly(count) || write_all(run);
    };

    while (reading.next != Reading::Next::end) {
        switch (reading.next) {
            case Reading::Next::length:
                if (!make_way_for_read(CHUNK_LENGTH_FIELD_SIZE)) return failed();
                read_length(source, reading);
                break;
            case Reading::Next::chunk:
                // A chunk that zlib reads in one request goes to the workers whole; a longer
                // one is streamed here, since where its reading stops depends on its data.
                if (reading.length > CHUNK_BLOCK_SIZE) {
                    if (!write_all(run) || !stream_chunk(run, nullptr, 0, reading.length))
                        return failed();
                    reading = {};
                    break;
                }
                if (chunks->full() && !write_oldest(run)) return failed();
                if (!make_way_for_read(reading.length)) return failed();
                read_chunk(source, reading);
                break;
            case Reading::Next::rest_of_chunk:
                if (!write_all(run) || !stream_chunk(run, chunks->next_slot().input.data(),
                                                     reading.count, reading.length - reading.count))
                    return failed();
                reading = {};
                break;
            case Reading::Next::failure:
                write_all(run);
                return failed();
            case Reading::Next::end:
                break;
        }
    }
    // All of this file is read: the next file's first chunks go to the workers while the
    // last of this one are written.
    if (next && !fill_ahead(*next, &run)) return failed();
    if (!write_all(run)) return failed();
    return {DecodeEnd::whole, run.damaged};
}

}  // namespace is6cab
