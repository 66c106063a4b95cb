// Whole chunks through libdeflate on several threads: the chunks it refuses, and the same
// output, statuses and failure points as on one thread.

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

#include "stream/chunk_codec.hpp"
#include "stream/chunk_support.hpp"

namespace is6cab {
namespace {

using namespace chunk_testing;

constexpr std::uint32_t PIECE = BLOCK - 2;  // plain bytes the decoder writes at a time

// What libdeflate makes of one whole chunk, with room for 1 MiB of plain bytes.
libdeflate_result libdeflate_verdict(const Bytes& deflated) {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    Bytes out(1 << 20);
    std::size_t produced = 0;
    const libdeflate_result result = libdeflate_deflate_decompress(
        d, deflated.data(), deflated.size(), out.data(), out.size(), &produced);
    libdeflate_free_decompressor(d);
    return result;
}

TEST(ChunkRefusal, LibdeflateRefusesBothKindsThatTheFormatAllows) {
    EXPECT_EQ(libdeflate_verdict(no_final_block()), LIBDEFLATE_BAD_DATA);
    EXPECT_EQ(libdeflate_verdict(deflate_raw(text_bytes(20000, 4), Z_FINISH)), LIBDEFLATE_SUCCESS);

    // A worker's job: the first is inflated again with zlib and fits; the second passes
    // the slot's room and is left to the caller's thread.
    ChunkPipeline pipeline(1, 65536, 131072);
    ChunkSlot& slot = pipeline.next_slot();
    auto run_job = [&](const Bytes& deflated) {
        std::copy(deflated.begin(), deflated.end(), slot.input.begin());
        slot.input_size = static_cast<std::uint32_t>(deflated.size());
        slot.room = PIECE;
        inflate_chunk_job(slot);
    };
    run_job(no_final_block());
    ASSERT_TRUE(slot.fits);
    EXPECT_EQ(Bytes(slot.output.begin(), slot.output.begin() + slot.output_size),
              text_bytes(20000, 4));
    EXPECT_FALSE(slot.damaged);
    run_job(past_the_room());
    EXPECT_FALSE(slot.fits);
}

// Each refused kind between good chunks expands to the same bytes in the same pieces as
// zlib streams them, on one thread and on four.
TEST(ChunkRefusal, RefusedChunksComeOutAsZlibStreamsThem) {
    const Bytes good = text_bytes(BLOCK, 9);
    struct Case {
        const char* name;
        Bytes deflated;
        Bytes plain;
        std::vector<std::uint32_t> pieces;
    };
    const std::vector<Case> cases = {
        {"no final block", no_final_block(), text_bytes(20000, 4), {20000}},
        {"past the room",
         past_the_room(),
         Bytes(300000, 'z'),
         {PIECE, PIECE, PIECE, PIECE, PIECE, PIECE, PIECE, PIECE, PIECE, 300000 - 9 * PIECE}},
    };
    for (const Case& c : cases) {
        for (unsigned threads : {1u, 4u}) {
            SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
            ThreadSetting setting(threads);
            Memory memory;
            memory.input = concat(chunk(deflate_raw(good, Z_FINISH)), chunk(c.deflated));
            memory.input = concat(memory.input, chunk(deflate_raw(good, Z_FINISH)));
            Layer layer(memory);
            EXPECT_EQ(layer.expand(), DecodeEnd::whole);
            EXPECT_EQ(memory.output, concat(concat(good, c.plain), good));
            std::vector<std::uint32_t> pieces{PIECE, 2};
            pieces.insert(pieces.end(), c.pieces.begin(), c.pieces.end());
            pieces.insert(pieces.end(), {PIECE, 2});
            EXPECT_EQ(memory.write_sizes, pieces);
            EXPECT_FALSE(layer.damaged);
        }
    }
}

struct Outcome {
    int status;  // the end of the run
    Bytes output;
    std::vector<std::uint32_t> write_sizes;
    bool damaged;
    std::vector<std::size_t> output_at_read;

    bool operator==(const Outcome&) const = default;
};

Outcome expand_with(unsigned threads, int fail_read_after, int fail_write_after,
                    std::uint32_t read_limit = UINT32_MAX) {
    ThreadSetting setting(threads);
    Memory memory;
    memory.input = mixed_stored_form();
    memory.fail_read_after = fail_read_after;
    memory.fail_write_after = fail_write_after;
    memory.read_limit = read_limit;
    Layer layer(memory);
    const DecodeEnd end = layer.expand();
    return {static_cast<int>(end), memory.output, memory.write_sizes, layer.damaged, {}};
}

TEST(ChunkThreads, ExpansionAgreesWithOneThreadAtEveryFailurePoint) {
    const Outcome whole = expand_with(1, -1, -1);
    ASSERT_EQ(whole.status, static_cast<int>(DecodeEnd::whole));
    EXPECT_TRUE(whole.damaged);
    EXPECT_EQ(expand_with(4, -1, -1), whole);
    EXPECT_EQ(expand_with(2, -1, -1), whole);
    // Reads coming short make the chunks they cut streamed on the caller's thread.
    EXPECT_EQ(expand_with(4, -1, -1, 7000), expand_with(1, -1, -1, 7000));

    const int writes = static_cast<int>(whole.write_sizes.size());
    for (int fail = 0; fail <= writes; ++fail) {
        SCOPED_TRACE("write " + std::to_string(fail));
        EXPECT_EQ(expand_with(4, -1, fail), expand_with(1, -1, fail));
    }
    for (int fail = 0; fail < 40; ++fail) {
        SCOPED_TRACE("read " + std::to_string(fail));
        const Outcome one = expand_with(1, fail, -1);
        EXPECT_EQ(expand_with(4, fail, -1), one);
        if (fail < 20) {
            EXPECT_EQ(one.status, static_cast<int>(DecodeEnd::failed));
        }
    }
}

// A guard that calls every third read loud: before such a read, everything before it must
// be written, exactly as on one thread.
bool every_third_read_is_loud(std::uint32_t, const Memory& memory) {
    return memory.output_at_read.size() % 3 != 2;
}

TEST(ChunkThreads, LoudReadsWaitForEverythingBeforeThem) {
    std::vector<std::size_t> at_loud_reads[2];
    for (unsigned threads : {1u, 4u}) {
        ThreadSetting setting(threads);
        Memory memory;
        memory.input = mixed_stored_form();
        memory.guard = every_third_read_is_loud;
        Layer layer(memory);
        EXPECT_EQ(layer.expand(), DecodeEnd::whole);
        for (std::size_t read = 2; read < memory.output_at_read.size(); read += 3)
            at_loud_reads[threads > 1].push_back(memory.output_at_read[read]);
    }
    EXPECT_FALSE(at_loud_reads[0].empty());
    EXPECT_EQ(at_loud_reads[1], at_loud_reads[0]);
}

// Compression on four threads gives the chunks of one thread, byte for byte, and zlib
// reads every chunk back to its block.
TEST(ChunkThreads, CompressionAgreesWithOneThreadAndReadsBackWithZlib) {
    Bytes input;
    for (unsigned i = 0; i < 12; ++i) input = concat(input, text_bytes(BLOCK - 100 * i, i));
    Bytes stored[2];
    for (unsigned threads : {1u, 4u}) {
        ThreadSetting setting(threads);
        Memory memory;
        memory.input = input;
        memory.read_limit = BLOCK - 7;  // short reads make short blocks, one chunk each
        Layer layer(memory);
        EXPECT_EQ(layer.compress(), EncodeEnd::whole);
        stored[threads > 1] = memory.output;
    }
    EXPECT_EQ(stored[1], stored[0]);
    Bytes back;
    std::size_t chunks = 0;
    for (const Bytes& deflated : split_chunks(stored[0])) {
        EXPECT_LE(deflated.size(), BLOCK - 2u);
        back = concat(back, inflate_alone(deflated));
        ++chunks;
    }
    EXPECT_EQ(back, input);
    EXPECT_EQ(chunks, (input.size() + BLOCK - 8) / (BLOCK - 7));
}

TEST(ChunkThreads, CompressionStopsAtTheFirstBlockThatDoesNotFit) {
    Bytes input;
    for (unsigned i = 0; i < 10; ++i)
        input = concat(input, i == 6 ? random_bytes(BLOCK, i) : text_bytes(BLOCK, i));
    for (int fail_write : {-1, 2, 5}) {
        Outcome outcomes[2];
        for (unsigned threads : {1u, 4u}) {
            ThreadSetting setting(threads);
            Memory memory;
            memory.input = input;
            memory.fail_write_after = fail_write;
            Layer layer(memory);
            outcomes[threads > 1] = {
                static_cast<int>(layer.compress()), memory.output, memory.write_sizes, false, {}};
        }
        SCOPED_TRACE(fail_write);
        EXPECT_EQ(outcomes[1], outcomes[0]);
        EXPECT_EQ(outcomes[0].status, static_cast<int>(fail_write < 0 ? EncodeEnd::does_not_fit
                                                                      : EncodeEnd::write_failed));
        EXPECT_EQ(outcomes[0].write_sizes.size(), fail_write < 0 ? 6u : std::size_t(fail_write));
    }
}

}  // namespace
}  // namespace is6cab
