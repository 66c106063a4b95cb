#include "stream/chunk_encoder.hpp"

#include <algorithm>
#include <new>

#include "platform/processors.hpp"
#include "stream/chunk_codec.hpp"
#include "stream/chunk_format.hpp"

namespace is6cab {
namespace {

// Frees the slots of a run on leaving encode, also when a read or a write ends the
// program: no job outlives its run.
class SettledOnLeaving {
  public:
    explicit SettledOnLeaving(ChunkPipeline& chunks) : chunks_(chunks) {}
    ~SettledOnLeaving() { chunks_.settle(); }
    SettledOnLeaving(const SettledOnLeaving&) = delete;
    SettledOnLeaving& operator=(const SettledOnLeaving&) = delete;

  private:
    ChunkPipeline& chunks_;
};

}  // namespace

ChunkEncoder::ChunkEncoder() = default;
ChunkEncoder::~ChunkEncoder() = default;

ChunkPipeline* ChunkEncoder::pipeline() {
    if (pipeline_) return pipeline_.get();
    try {
        // Output room for a whole chunk as compression makes it.
        pipeline_ = std::make_unique<ChunkPipeline>(data_thread_count(), CHUNK_BLOCK_SIZE,
                                                    CHUNK_LENGTH_FIELD_SIZE + MAX_CHUNK_DATA);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return pipeline_.get();
}

EncodeEnd ChunkEncoder::encode(ByteSource& source, ByteSink& sink, std::int32_t level) {
    ChunkPipeline* chunks = deflate_level_is_valid(level) ? pipeline() : nullptr;
    if (!chunks) return EncodeEnd::does_not_fit;
    SettledOnLeaving settled(*chunks);
    EncodeEnd end = EncodeEnd::whole;

    // The oldest block's chunk goes out; a block whose deflate form does not fit its chunk
    // ends the run, and nothing after it is written.
    auto write_oldest = [&] {
        ChunkSlot& slot = chunks->oldest();
        chunks->take_oldest();
        if (!slot.fits) {
            end = EncodeEnd::does_not_fit;
            return false;
        }
        if (!sink.write(std::span(slot.output.data(), slot.output_size))) {
            end = EncodeEnd::write_failed;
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
        // A read that could end the run waits until everything before it is written.
        if (!source.reads_quietly(CHUNK_BLOCK_SIZE) && !write_all()) break;
        ChunkSlot& slot = chunks->next_slot();
        const std::optional<std::size_t> read =
            source.read(std::span(slot.input.data(), CHUNK_BLOCK_SIZE));
        if (!read) {
            // The chunks before this block go out first, as they would on one thread.
            if (write_all()) end = EncodeEnd::read_failed;
            break;
        }
        const auto count =
            static_cast<std::uint32_t>(std::min<std::size_t>(*read, CHUNK_BLOCK_SIZE));
        if (count == 0) {
            write_all();
            break;
        }
        // Every chunk is an independent stream: no history crosses into the next one.
        slot.input_size = count;
        slot.level = level;
        slot.room = CHUNK_ROOM;
        chunks->hand_over(deflate_block_job);
    }
    return end;
}

}  // namespace is6cab
