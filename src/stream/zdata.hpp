#pragma once

#include <cstdint>
#include <memory>

#include "stream/chunk_pipeline.hpp"

struct z_stream_s;

// The ZData layer: a file's plain bytes become chunks (a 16-bit little-endian length and
// an independent raw deflate stream) and back. The layer does no file input or output:
// it pulls bytes through a read callback and pushes them through a write callback, and
// reports every outcome as a status code, never by printing.
namespace is6cab {

// Read: on entry *count is the most bytes wanted; place up to that many at `buffer` and
// set *count to the number placed (0 with result 0 means the data has ended).
// Write: on entry *count is the number of bytes at `buffer` to write.
// Any result but 0 is a failure.
using ZDataCallback = std::int32_t (*)(std::uint8_t* buffer, std::uint32_t* count, void* user_data);

// Whether reading `count` bytes through the read callback now can neither end the run nor
// show anything (user_data as for the callbacks). A run reads ahead of writing what comes
// before only through such reads.
using ZDataReadGuard = bool (*)(std::uint32_t count, void* user_data);

// Asked when an expansion has read all its chunks: the user data of the run that follows,
// when its first chunks may be read now, else null (`data`: as given to set_next_run).
using ZDataNextRun = void* (*)(void* data);

// Every caller passes this key to zdata_init; the layer refuses any other.
inline constexpr std::uint32_t ZDATA_INIT_KEY = 0x5A446174;

// Status codes.
inline constexpr std::int32_t ZDATA_OK = 0;
inline constexpr std::int32_t ZDATA_ERROR = -1;
inline constexpr std::int32_t ZDATA_BAD_KEY = -2;
inline constexpr std::int32_t ZDATA_BAD_MODE = -3;
inline constexpr std::int32_t ZDATA_NOT_READY = -4;
inline constexpr std::int32_t ZDATA_BAD_PARAMETER = -5;
inline constexpr std::int32_t ZDATA_CALLBACK_FAILED = -6;

// Modes: who supplies the chunk buffer.
inline constexpr std::int32_t ZDATA_MODE_CALLER_BUFFER = 1;
inline constexpr std::int32_t ZDATA_MODE_OWN_BUFFER = 2;

// Parameter numbers for zdata_set_parameter.
inline constexpr std::uint32_t ZDATA_BLOCK_SIZE = 1;
inline constexpr std::uint32_t ZDATA_CHUNK_BUFFER_SIZE = 2;
inline constexpr std::uint32_t ZDATA_USER_DATA = 3;
inline constexpr std::uint32_t ZDATA_READ_CALLBACK = 4;
inline constexpr std::uint32_t ZDATA_WRITE_CALLBACK = 5;
inline constexpr std::uint32_t ZDATA_DATA_BUFFER = 6;
inline constexpr std::uint32_t ZDATA_RESERVED = 7;
inline constexpr std::uint32_t ZDATA_CHUNK_BUFFER = 8;

// Sizes below this are refused by parameters 1 and 2 (though still stored).
inline constexpr std::uint32_t ZDATA_MIN_SIZE = 10;
inline constexpr std::uint32_t ZDATA_DEFAULT_BLOCK_SIZE = 10240;

// The value of one parameter: a size, a pointer or a callback, whichever the number takes.
struct ZDataValue {
    ZDataValue(std::uint32_t value) : number(value) {}
    ZDataValue(void* value) : pointer(value) {}
    ZDataValue(ZDataCallback value) : callback(value) {}

    std::uint32_t number = 0;
    void* pointer = nullptr;
    ZDataCallback callback = nullptr;
};

// The layer's context. One run (begin_run, compress or expand, end_run) moves the data of
// one file; the context then serves the next run. Not re-entrant.
//
// Buffers: compression reads each block (block_size bytes) into the data buffer and builds
// each chunk in the chunk buffer (2 length bytes and at most chunk_buffer_size - 2 deflate
// bytes); expansion reads chunk bytes into the chunk buffer (up to block_size at a time) and
// inflates into the data buffer (up to chunk_buffer_size - 2 bytes at a time). In mode 1 the
// caller's chunk buffer must therefore hold both sizes.
//
// Whole chunks are compressed and expanded on all the threads data_thread_count() allows,
// while the caller's thread alone calls back, in the order one thread would: the output,
// the statuses and where a failure stops are the same with one thread or many.
class ZDataStream {
  public:
    ZDataStream() = default;
    ~ZDataStream();
    ZDataStream(const ZDataStream&) = delete;
    ZDataStream& operator=(const ZDataStream&) = delete;

    // zdata_init: starts (or restarts) the context; `reserved` is not used.
    std::int32_t init(std::int32_t mode, std::uint32_t key, std::int32_t reserved);
    // zdata_set_parameter
    std::int32_t set_parameter(std::uint32_t number, ZDataValue value);
    // zdata_begin_run: in mode 2 allocates the chunk buffer for this run.
    std::int32_t begin_run(std::int32_t reserved);
    // zdata_compress: one chunk per block the read callback delivers, until it delivers none.
    // *consumed (may be null) is the part of the last block read that deflate took in.
    std::int32_t compress(std::int32_t level, std::uint32_t* consumed);
    // zdata_expand: chunks from the read callback until a length of 0 or the end of the data.
    std::int32_t expand(std::int32_t reserved);
    // zdata_end_run: in mode 2 frees the chunk buffer.
    std::int32_t end_run();
    // zdata_stop
    std::int32_t stop();
    // Without a guard every read may be made ahead of the writes before it.
    void set_read_guard(ZDataReadGuard guard) { read_guard_ = guard; }
    // Runs over several files keep the workers busy from one file into the next: once an
    // expansion has read its last chunk, it asks `next` for the run that follows and reads
    // that run's first chunks while its own last ones are written. Null asks nothing.
    void set_next_run(ZDataNextRun next, void* data) {
        next_run_ = next;
        next_run_data_ = data;
    }
    // Reads the first chunks of the run over `user_data` now, between runs (null: none).
    // Only reads the guard calls quiet are made, and only whole chunks go to the workers;
    // what a read finds is kept for that run, which then goes on from there as if it had
    // made the reads itself. Chunks read ahead for another run than the next are dropped.
    void run_ahead(void* user_data);
    // Drops the chunks read ahead, for a caller that will not run the run they belong to.
    void drop_run_ahead();
    // Whether what was read ahead belongs to the run over `user_data`.
    bool ran_ahead_for(const void* user_data) const { return ahead_.user_data == user_data; }
    // zdata_get_status: the status of the last operation.
    std::int32_t get_status() const { return status_; }
    // Whether the last expand met deflate data that could not be inflated. The status does
    // not tell it (such a chunk only ends early, and the output comes out short); a check
    // of the stored data asks here.
    bool met_damaged_data() const { return met_damaged_data_; }

    std::uint32_t block_size() const { return block_size_; }
    std::uint32_t chunk_buffer_size() const { return chunk_buffer_size_; }
    const std::uint8_t* chunk_buffer() const { return chunk_buffer_; }

  private:
    // Where reading ahead for a run stopped, so that the run goes on from there.
    enum class AheadStop {
        need_length,  // next comes a chunk's length field
        have_length,  // the length field is read: `length`
        partial,      // `count` bytes of a chunk of `length` lie in the next slot
        ended,        // the run's data has ended
        failed,       // a read failed
    };
    struct Ahead {
        void* user_data = nullptr;  // the run read for; null when nothing was read ahead
        std::size_t slots = 0;      // whole chunks handed over: the newest in the ring
        AheadStop stop = AheadStop::need_length;
        std::uint32_t length = 0;
        std::uint32_t count = 0;
        // The settings the reads went by; a run with others reads for itself.
        ZDataCallback read_callback = nullptr;
        ZDataReadGuard read_guard = nullptr;
        std::uint32_t block_size = 0;
        std::uint32_t room = 0;
    };
    // Waits for the jobs of the current run and frees their slots on leaving compress or
    // expand, also when a callback ends the program: no job outlives its run. The next
    // run's slots stay, unless something was thrown.
    class RunSlots;

    std::int32_t set_status(std::int32_t status) { return status_ = status; }
    // Deflate room in the chunk buffer: its size less the length field, kept to what a
    // 16-bit length can describe.
    std::uint32_t chunk_room() const;
    // The chunk room the next run will have, once begin_run has made its buffer.
    std::uint32_t next_run_room() const;
    // The chunk workers with room for `input` bytes a chunk, made at the first run that
    // needs them; null without memory.
    ChunkPipeline* pipeline(std::size_t input);
    // Whether a read of `count` bytes may go ahead of the writes still to come.
    bool may_read_ahead(std::uint32_t count) const {
        return !read_guard_ || read_guard_(count, user_data_);
    }
    // Streams one chunk through zlib on this thread: the first `first_count` bytes at
    // `first` (when not null), then the `remaining` bytes still to request through the read
    // callback, as far as the inflater asks for them.
    bool stream_chunk(z_stream_s& stream, const std::uint8_t* first, std::uint32_t first_count,
                      std::uint16_t& remaining);
    // Writes `count` plain bytes in pieces of the chunk room, as zlib hands them over.
    bool write_pieces(std::uint8_t* bytes, std::uint32_t count);
    // Reads a chunk's length field through the read callback over `user_data`; false when
    // the callback fails.
    bool read_length_field(void* user_data, std::uint32_t& length);
    // Writes the oldest chunk the workers have expanded; false when a write fails.
    bool write_oldest_expanded(z_stream_s& stream);
    // Reads ahead for the run over `user_data` (null: none) into the free slots; while the
    // ring is full, the current run's oldest chunk is written through `stream` first.
    // False when such a write failed.
    bool read_ahead(void* user_data, z_stream_s* stream);
    // The chunks read ahead for the run about to expand, now its own; nothing when they
    // were read for another.
    Ahead adopt_run_ahead();

    bool started_ = false;
    std::int32_t status_ = ZDATA_OK;
    std::int32_t mode_ = 0;
    std::uint32_t block_size_ = ZDATA_DEFAULT_BLOCK_SIZE;
    std::uint32_t chunk_buffer_size_ = 0;
    void* user_data_ = nullptr;
    ZDataCallback read_callback_ = nullptr;
    ZDataCallback write_callback_ = nullptr;
    std::uint8_t* data_buffer_ = nullptr;
    std::uint8_t* chunk_buffer_ = nullptr;
    std::uint32_t reserved_ = 0;  // parameter 7: kept, never used
    std::uint16_t chunk_remaining_ = 0;
    bool met_damaged_data_ = false;
    std::unique_ptr<std::uint8_t[]> own_chunk_buffer_;  // mode 2, for one run
    ZDataReadGuard read_guard_ = nullptr;
    ZDataNextRun next_run_ = nullptr;
    void* next_run_data_ = nullptr;
    Ahead ahead_;
    std::unique_ptr<ChunkPipeline> pipeline_;
};

}  // namespace is6cab
