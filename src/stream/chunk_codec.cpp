#include "stream/chunk_codec.hpp"

#ifdef IS6CAB_WITH_LIBDEFLATE
#include <libdeflate.h>
#endif

#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace is6cab {
namespace {

// The most a chunk room can be: what a 16-bit length describes.
constexpr std::uint32_t MOST_ROOM = 0xFFFF;

// The codecs one job works with, kept for the jobs after it.
struct ChunkCodecs {
    ChunkCodecs() = default;
    ChunkCodecs(const ChunkCodecs&) = delete;
    ChunkCodecs& operator=(const ChunkCodecs&) = delete;
    ~ChunkCodecs() {
#ifdef IS6CAB_WITH_LIBDEFLATE
        if (decompressor) libdeflate_free_decompressor(decompressor);
        if (compressor) libdeflate_free_compressor(compressor);
#else
        if (deflater_ready) deflateEnd(&deflater);
#endif
        if (inflater_ready) inflateEnd(&inflater);
    }

#ifdef IS6CAB_WITH_LIBDEFLATE
    libdeflate_decompressor* decompressor = nullptr;
    libdeflate_compressor* compressor = nullptr;
#else
    z_stream deflater{};
    bool deflater_ready = false;
#endif
    int compressor_level = -1;
    z_stream inflater{};
    bool inflater_ready = false;
};

// Codecs lent to jobs, each to one job at a time, and taken back for the next. They are not
// kept per thread (thread_local): a thread's objects are destroyed as it ends, which the
// MinGW runtime does after it has already freed the thread's storage.
class CodecShelf {
  public:
    // Null when there is no memory for new ones: the job then fails as a codec would.
    std::unique_ptr<ChunkCodecs> take() {
        {
            const std::lock_guard lock(mutex_);
            if (!shelf_.empty()) {
                std::unique_ptr<ChunkCodecs> codecs = std::move(shelf_.back());
                shelf_.pop_back();
                return codecs;
            }
        }
        return std::unique_ptr<ChunkCodecs>(new (std::nothrow) ChunkCodecs);
    }
    void put_back(std::unique_ptr<ChunkCodecs> codecs) noexcept {
        const std::lock_guard lock(mutex_);
        try {
            shelf_.push_back(std::move(codecs));
        } catch (const std::bad_alloc&) {
            // No room on the shelf: these go, and a later job makes new ones.
        }
    }

  private:
    std::mutex mutex_;
    std::vector<std::unique_ptr<ChunkCodecs>> shelf_;  // at most one for each thread at once
};

CodecShelf& codec_shelf() {
    static CodecShelf shelf;
    return shelf;
}

// The codecs a job holds while it runs.
class BorrowedCodecs {
  public:
    BorrowedCodecs() : codecs_(codec_shelf().take()) {}
    ~BorrowedCodecs() {
        if (codecs_) codec_shelf().put_back(std::move(codecs_));
    }
    BorrowedCodecs(const BorrowedCodecs&) = delete;
    BorrowedCodecs& operator=(const BorrowedCodecs&) = delete;

    ChunkCodecs* get() const { return codecs_.get(); }

  private:
    std::unique_ptr<ChunkCodecs> codecs_;
};

#ifdef IS6CAB_WITH_LIBDEFLATE
// zlib's default level, as deflateInit2 takes -1.
int libdeflate_level(std::int32_t level) {
    return level < 0 ? 6 : level;
}

bool fits_with_libdeflate(ChunkCodecs& codecs, ChunkSlot& slot) {
    if (!codecs.decompressor) codecs.decompressor = libdeflate_alloc_decompressor();
    if (!codecs.decompressor) return false;
    std::size_t taken = 0;
    std::size_t produced = 0;
    const libdeflate_result result =
        libdeflate_deflate_decompress_ex(codecs.decompressor, slot.input.data(), slot.input_size,
                                         slot.output.data(), slot.output.size(), &taken, &produced);
    if (result != LIBDEFLATE_SUCCESS) return false;
    slot.output_size = static_cast<std::uint32_t>(produced);
    return true;
}
#else
// Without libdeflate every chunk goes through zlib, which gives the same plain bytes.
bool fits_with_libdeflate(ChunkCodecs&, ChunkSlot&) {
    return false;
}
#endif

// The refused chunk again with zlib, its plain bytes gathered in the slot; false when they
// pass its room (or zlib has no memory), so the caller streams the chunk itself.
bool fits_with_zlib(ChunkCodecs& codecs, ChunkSlot& slot) {
    if (!codecs.inflater_ready) {
        if (inflateInit2(&codecs.inflater, -MAX_WBITS) != Z_OK) return false;
        codecs.inflater_ready = true;
    }
    if (slot.room == 0 || slot.room > MOST_ROOM) return false;
    std::uint8_t piece[MOST_ROOM];
    bool fed = false;
    std::size_t size = 0;
    bool damaged = false;
    const ChunkEnd end = inflate_chunk_with_zlib(
        codecs.inflater,
        [&](const std::uint8_t*& bytes, std::uint32_t& count) {
            if (fed) return ChunkFeed::none;
            fed = true;
            bytes = slot.input.data();
            count = slot.input_size;
            return ChunkFeed::bytes;
        },
        [&](const std::uint8_t* bytes, std::uint32_t count) {
            if (count > slot.output.size() - size) return false;
            std::memcpy(slot.output.data() + size, bytes, count);
            size += count;
            return true;
        },
        piece, slot.room, &damaged);
    if (end != ChunkEnd::done) return false;
    slot.output_size = static_cast<std::uint32_t>(size);
    slot.damaged = damaged;
    return true;
}

// The chunk's length field before its `length` deflate bytes, and the chunk is done.
void write_chunk_length(ChunkSlot& slot, std::size_t length) {
    slot.output[0] = static_cast<std::uint8_t>(length);
    slot.output[1] = static_cast<std::uint8_t>(length >> 8);
    slot.output_size = static_cast<std::uint32_t>(length + 2);
    slot.fits = true;
}

}  // namespace

void inflate_chunk_job(ChunkSlot& slot) {
    slot.damaged = false;
    slot.fits = false;
    const BorrowedCodecs borrowed;
    if (!borrowed.get()) return;
    ChunkCodecs& codecs = *borrowed.get();
    slot.fits = fits_with_libdeflate(codecs, slot) || fits_with_zlib(codecs, slot);
}

bool deflate_level_is_valid(std::int32_t level) {
    return level >= Z_DEFAULT_COMPRESSION && level <= Z_BEST_COMPRESSION;
}

#ifdef IS6CAB_WITH_LIBDEFLATE
void deflate_block_job(ChunkSlot& slot) {
    slot.fits = false;
    const BorrowedCodecs borrowed;
    if (!borrowed.get()) return;
    ChunkCodecs& codecs = *borrowed.get();
    const int level = libdeflate_level(slot.level);
    if (!codecs.compressor || codecs.compressor_level != level) {
        if (codecs.compressor) libdeflate_free_compressor(codecs.compressor);
        codecs.compressor = libdeflate_alloc_compressor(level);
        codecs.compressor_level = level;
    }
    if (!codecs.compressor || slot.output.size() < std::size_t{slot.room} + 2) return;
    // 0: the deflate form does not fit the room after the length field.
    const std::size_t length = libdeflate_deflate_compress(
        codecs.compressor, slot.input.data(), slot.input_size, slot.output.data() + 2, slot.room);
    if (length == 0 && slot.input_size > 0) return;
    write_chunk_length(slot, length);
}
#else
void deflate_block_job(ChunkSlot& slot) {
    slot.fits = false;
    const BorrowedCodecs borrowed;
    if (!borrowed.get()) return;
    ChunkCodecs& codecs = *borrowed.get();
    if (!codecs.deflater_ready || codecs.compressor_level != slot.level) {
        if (codecs.deflater_ready) deflateEnd(&codecs.deflater);
        codecs.deflater = z_stream{};
        codecs.deflater_ready = deflateInit2(&codecs.deflater, slot.level, Z_DEFLATED, -MAX_WBITS,
                                             8, Z_DEFAULT_STRATEGY) == Z_OK;
        codecs.compressor_level = slot.level;
    }
    if (!codecs.deflater_ready || slot.output.size() < std::size_t{slot.room} + 2) return;
    z_stream& stream = codecs.deflater;
    deflateReset(&stream);
    stream.next_in = slot.input.data();
    stream.avail_in = slot.input_size;
    stream.next_out = slot.output.data() + 2;
    stream.avail_out = slot.room;
    // The whole block in one call: anything but the stream's end means it does not fit.
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) return;
    write_chunk_length(slot, slot.room - stream.avail_out);
}
#endif

}  // namespace is6cab
