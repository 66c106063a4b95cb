#pragma once

#include <zlib.h>

#include <cstdint>

#include "stream/chunk_pipeline.hpp"

// The codecs of one chunk (see chunk_format.hpp). Whole chunks go through libdeflate (when the
// build has it: IS6CAB_LIBDEFLATE; zlib alone otherwise); what it
// refuses (a chunk without a final block, or one that expands past the room it is given) is
// inflated again with zlib exactly as the decoder streams a chunk, so the bytes, the ends and
// the failure points do not depend on which codec took the chunk.
namespace is6cab {

// Jobs for ChunkPipeline.
//
// Expansion: slot.input holds a whole chunk of slot.input_size bytes. Sets slot.fits when
// its plain bytes (slot.output_size of them) lie whole in slot.output, with slot.damaged
// telling whether zlib met data it could not inflate. Otherwise the chunk must be streamed
// through zlib on the caller's thread (inflate_chunk_with_zlib).
void inflate_chunk_job(ChunkSlot& slot);
// Compression: slot.input holds a block of slot.input_size bytes. Sets slot.fits when its
// deflate form at slot.level fits slot.room bytes; slot.output then holds the whole chunk,
// length field first, and slot.output_size its size.
void deflate_block_job(ChunkSlot& slot);

// Whether zlib takes `level` (deflateInit2 refuses the others).
bool deflate_level_is_valid(std::int32_t level);

enum class ChunkFeed { bytes, none, failed };
enum class ChunkEnd { done, failed };

// Inflates one chunk with zlib as the decoder streams it: `feed(bytes, count)` gives the next
// input whenever the inflater has none left (ChunkFeed::none: the chunk's bytes are all
// requested, so it gets no input and ends), and every piece of at most `room` plain bytes
// goes to `emit(bytes, count)` (false stops with ChunkEnd::failed) through `out`. The
// chunk ends at the end of its deflate stream, when its bytes are used up without a final
// block, or at damaged data, which sets *damaged.
template <class Feed, class Emit>
ChunkEnd inflate_chunk_with_zlib(z_stream& stream, Feed&& feed, Emit&& emit, std::uint8_t* out,
                                 std::uint32_t room, bool* damaged) {
    inflateReset(&stream);
    // Bytes of the previous chunk the inflater left over are dropped.
    stream.avail_in = 0;
    stream.next_out = out;
    stream.avail_out = room;
    int result = Z_OK;
    while (result == Z_OK) {
        if (stream.avail_in == 0) {
            const std::uint8_t* bytes = nullptr;
            std::uint32_t count = 0;
            const ChunkFeed fed = feed(bytes, count);
            if (fed == ChunkFeed::failed) return ChunkEnd::failed;
            if (fed == ChunkFeed::bytes) {
                stream.next_in = const_cast<std::uint8_t*>(bytes);
                stream.avail_in = count;
            }
        }
        // Z_STREAM_END, Z_BUF_ERROR (the bytes are used up without a final block) and a
        // data error all end the chunk; damage only shows as a short output.
        result = inflate(&stream, Z_NO_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) *damaged = true;

        const std::uint32_t produced = room - stream.avail_out;
        if (produced > 0) {
            if (!emit(out, produced)) return ChunkEnd::failed;
            stream.next_out = out;
            stream.avail_out = room;
        }
    }
    return ChunkEnd::done;
}

}  // namespace is6cab
