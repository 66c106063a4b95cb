#pragma once

#include <cstdint>
#include <memory>

#include "stream/byte_flow.hpp"
#include "stream/chunk_pipeline.hpp"

// Makes a file's chunks (see chunk_format.hpp) from a source of plain bytes into a sink of
// stored bytes.
namespace is6cab {

enum class EncodeEnd {
    whole,         // every block read went out as its chunk
    does_not_fit,  // a block's deflate form is larger than a chunk holds (or no memory)
    read_failed,   // the source failed
    write_failed,  // the sink failed
};

// One chunk per block the source delivers (up to CHUNK_BLOCK_SIZE bytes a read), until it
// delivers none. Blocks are deflated on all the threads data_thread_count() allows; the
// chunks go out in order, and where a failure stops is the same as on one thread: the
// chunks before the failing block are written, nothing after them.
class ChunkEncoder {
  public:
    ChunkEncoder();
    ~ChunkEncoder();
    ChunkEncoder(const ChunkEncoder&) = delete;
    ChunkEncoder& operator=(const ChunkEncoder&) = delete;

    // `level` is a zlib deflate level (-1 to 9); another one does not fit.
    EncodeEnd encode(ByteSource& source, ByteSink& sink, std::int32_t level);

  private:
    // The chunk workers, made at the first run; null without memory.
    ChunkPipeline* pipeline();

    std::unique_ptr<ChunkPipeline> pipeline_;  // caller's thread only
};

}  // namespace is6cab
