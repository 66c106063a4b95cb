#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "stream/byte_flow.hpp"
#include "stream/chunk_pipeline.hpp"

struct z_stream_s;

// Expands a file's chunks (see chunk_format.hpp) from a source of stored bytes into a sink
// of plain bytes.
namespace is6cab {

enum class DecodeEnd {
    whole,   // the data ended (a length of 0, or no more bytes) and all of it was written
    failed,  // a read or a write failed, or there was no memory for the codec
};

struct Decoded {
    DecodeEnd end = DecodeEnd::whole;
    // Deflate data that could not be inflated was met. The end does not tell it (such a
    // chunk only ends early, and the output comes out short); a check of the stored data
    // asks here.
    bool met_damaged_data = false;
};

// Whole chunks are expanded on all the threads data_thread_count() allows, while the
// caller's thread alone reads and writes, in the order one thread would: the output, the
// end and where a failure stops are the same with one thread or many. What a source says
// may not be read quietly is only read once everything before it is written.
class ChunkDecoder {
  public:
    ChunkDecoder();
    ~ChunkDecoder();
    ChunkDecoder(const ChunkDecoder&) = delete;
    ChunkDecoder& operator=(const ChunkDecoder&) = delete;

    // Expands the chunks of `source` into `sink`, in pieces of at most CHUNK_ROOM bytes.
    // With `next`, the stored bytes of the file that follows: once this file's chunks are all
    // read, the first chunks of `next` go to the workers while the last of this one are
    // written, as far as they read quietly (see read_ahead).
    Decoded decode(ByteSource& source, ByteSink& sink, ByteSource* next = nullptr);
    // Reads the first chunks of `next` now, between files (while plain data moves, say).
    void read_ahead(ByteSource& next);
    // Whether what was read ahead belongs to `source`. Chunks read ahead for another source
    // than the one decoded next are dropped.
    bool read_ahead_for(const ByteSource& source) const { return ahead_.source == &source; }
    // Drops the chunks read ahead, for a caller that will not decode their source.
    void drop_read_ahead();

  private:
    // Where the reading of a source's chunks stands between two steps.
    struct Reading {
        enum class Next {
            length,         // a chunk's length field
            chunk,          // the bytes of a chunk of `length`
            rest_of_chunk,  // `count` bytes of a chunk of `length` lie in the next slot
            end,            // the data has ended
            failure,        // a read failed
        };
        Next next = Next::length;
        std::uint32_t length = 0;
        std::uint32_t count = 0;
    };
    // Chunks read ahead for a source: the newest `slots` in the ring, and where reading
    // stopped, so that its own run goes on from there as if it had made the reads itself.
    struct Ahead {
        const ByteSource* source = nullptr;  // null when nothing was read ahead
        std::size_t slots = 0;
        Reading reading;
    };
    struct Run;
    class RunSlots;

    // The chunk workers, made at the first run; null without memory.
    ChunkPipeline* pipeline();
    // The length field that comes next in `source`, read into `reading`.
    static void read_length(ByteSource& source, Reading& reading);
    // The chunk of `reading.length` bytes that comes next in `source`, read into the next
    // slot and handed over when it comes whole.
    void read_chunk(ByteSource& source, Reading& reading);
    // Streams one chunk through zlib on this thread: the first `first_count` bytes at `first`
    // (when not null), then the `remaining` bytes still to read, as far as the inflater asks
    // for them.
    bool stream_chunk(Run& run, const std::uint8_t* first, std::uint32_t first_count,
                      std::uint32_t remaining);
    bool write_pieces(Run& run, const std::uint8_t* bytes, std::uint32_t count);
    // Writes the oldest chunk the workers have expanded; false when a write fails.
    bool write_oldest(Run& run);
    // Writes every chunk of the run being decoded (those read ahead for the next stay).
    bool write_all(Run& run);
    // Reads ahead for `next` into the free slots; while the ring is full, the oldest chunk
    // of `run` (when there is one) is written first. False when such a write failed.
    bool fill_ahead(ByteSource& next, Run* run);
    // What was read ahead for `source`, now its own run's; a fresh start when nothing was.
    Reading adopt_read_ahead(const ByteSource& source);

    // Caller's thread only.
    std::vector<std::uint8_t> read_buffer_;   // stored bytes of a streamed chunk
    std::vector<std::uint8_t> plain_buffer_;  // plain bytes of a streamed chunk
    Ahead ahead_;
    std::unique_ptr<ChunkPipeline> pipeline_;
};

}  // namespace is6cab
