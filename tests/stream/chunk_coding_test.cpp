/*
 * Checks the chunk encoder and decoder on data held in memory, down to single chunks, reads and
 * writes. Stored data is a row of chunks, each a two-byte little-endian length and a raw deflate
 * stream that stands on its own. Compression tests take the output of a Layer apart with
 * split_chunks and inflate_alone, so they do not rely on the decoder. Expansion tests mainly build
 * their chunks directly with zlib, and the round trip at the end feeds one side's output to the
 * other.
 */
#include "stream/chunk_decoder.hpp"
#include "stream/chunk_encoder.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "stream/chunk_support.hpp"

namespace is6cab {
namespace {

using namespace chunk_testing;

// --- Compression ---

TEST(ChunkEncoder, EmptyInputWritesNothing) {
    Memory memory;
    Layer layer(memory);
    EXPECT_EQ(layer.compress(), EncodeEnd::whole);
    EXPECT_TRUE(memory.output.empty());
}

// The plain sizes, in chunk order, must add up to the input size: 96077 bytes make three chunks of
// 32000 and one of 77.
struct BlockCase {
    const char* name;
    std::size_t size;
    std::vector<std::size_t> chunk_plain_sizes;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BlockCase; failures then show the case's name instead of raw bytes.
void PrintTo(const BlockCase& c, std::ostream* out) {
    *out << c.name;
}

class ChunkEncoderBlocks : public ::testing::TestWithParam<BlockCase> {};

TEST_P(ChunkEncoderBlocks, OneIndependentChunkPerBlock) {
    const BlockCase& c = GetParam();
    Memory memory;
    // Every block repeats the first, so a deflater not reset between chunks would refer
    // back into the previous chunk.
    Bytes block = text_bytes(BLOCK);
    while (memory.input.size() < c.size) memory.input = concat(memory.input, block);
    memory.input.resize(c.size);
    Layer layer(memory);
    ASSERT_EQ(layer.compress(), EncodeEnd::whole);

    std::vector<Bytes> chunks = split_chunks(memory.output);
    ASSERT_EQ(chunks.size(), c.chunk_plain_sizes.size());
    EXPECT_EQ(memory.write_sizes.size(), chunks.size()) << "one write per chunk";
    Bytes plain;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        // With its two-byte length field a chunk takes no more room than a block: 31998 + 2 =
        // 32000.
        EXPECT_LE(chunks[i].size(), BLOCK - 2u);
        Bytes piece = inflate_alone(chunks[i]);
        EXPECT_EQ(piece.size(), c.chunk_plain_sizes[i]) << "chunk " << i;
        plain = concat(plain, piece);
    }
    EXPECT_EQ(plain, memory.input);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ChunkEncoderBlocks,
    ::testing::Values(BlockCase{"OneByte", 1, {1}}, BlockCase{"ExactlyOneBlock", BLOCK, {BLOCK}},
                      BlockCase{"OneBlockAndOneByte", BLOCK + 1, {BLOCK, 1}},
                      BlockCase{"ThreeBlocksAndSome", 3 * BLOCK + 77, {BLOCK, BLOCK, BLOCK, 77}}),
    [](const auto& info) { return std::string(info.param.name); });

// A short read closes a block; the encoder does not read on to fill it. 10000 bytes in reads of at
// most 3000 come as 3000, 3000, 3000 and 1000, hence four chunks.
TEST(ChunkEncoder, ShortReadsMakeSmallerChunks) {
    Memory memory;
    memory.input = text_bytes(10000);
    memory.read_limit = 3000;
    Layer layer(memory);
    ASSERT_EQ(layer.compress(), EncodeEnd::whole);
    std::vector<Bytes> chunks = split_chunks(memory.output);
    ASSERT_EQ(chunks.size(), 4u);
    EXPECT_EQ(inflate_alone(chunks[3]).size(), 1000u);
}

// Blocks are read ahead of the chunks written on several threads, never on one; what is
// written is the same.
TEST(ChunkEncoder, IncompressibleBlockFailsKeepingEarlierChunks) {
    for (unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        ThreadSetting setting(threads);
        Memory memory;
        memory.input = concat(text_bytes(BLOCK), random_bytes(BLOCK));
        memory.input = concat(memory.input, text_bytes(BLOCK, 3));
        Layer layer(memory);
        EXPECT_EQ(layer.compress(), EncodeEnd::does_not_fit);
        // Only the first block's chunk; nothing of the one that did not fit.
        std::vector<Bytes> chunks = split_chunks(memory.output);
        ASSERT_EQ(chunks.size(), 1u);
        EXPECT_EQ(inflate_alone(chunks[0]), text_bytes(BLOCK));
        if (threads == 1) {
            EXPECT_EQ(memory.read_position, 2u * BLOCK) << "the run ends at the failing block";
        }
    }
}

TEST(ChunkEncoder, ReadAndWriteFailuresStopTheRun) {
    for (unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        ThreadSetting setting(threads);
        {
            Memory memory;
            memory.input = text_bytes(3 * BLOCK);
            // The first read succeeds and the second fails, so the block already read must still
            // come out as a whole chunk.
            memory.fail_read_after = 1;
            Layer layer(memory);
            EXPECT_EQ(layer.compress(), EncodeEnd::read_failed);
            EXPECT_EQ(split_chunks(memory.output).size(), 1u);
        }
        {
            Memory memory;
            memory.input = text_bytes(3 * BLOCK);
            memory.fail_write_after = 1;
            Layer layer(memory);
            EXPECT_EQ(layer.compress(), EncodeEnd::write_failed);
            // Memory records only the writes that succeed, so the one entry is the first chunk.
            // The second block was read before its write failed, which gives the position of 2 *
            // BLOCK below.
            EXPECT_EQ(memory.write_sizes.size(), 1u);
            if (threads == 1) {
                EXPECT_EQ(memory.read_position, 2u * BLOCK) << "no read after the failed write";
            }
        }
    }
}

// --- Expansion ---

TEST(ChunkDecoder, EmptyStoredFormWritesNothing) {
    Memory memory;
    Layer layer(memory);
    EXPECT_EQ(layer.expand(), DecodeEnd::whole);
    EXPECT_TRUE(memory.output.empty());
}

TEST(ChunkDecoder, LengthZeroEndsEvenBeforeMoreBytes) {
    Memory memory;
    Bytes first = text_bytes(500);
    memory.input = concat(chunk(deflate_raw(first, Z_FINISH)), Bytes{0, 0});
    // The position just past the two zero bytes. The chunk behind it is valid but must stay
    // unread: fetching even its length field would move read_position beyond this point.
    const std::size_t end_marker = memory.input.size();
    memory.input = concat(memory.input, chunk(deflate_raw(text_bytes(500, 9), Z_FINISH)));
    Layer layer(memory);
    EXPECT_EQ(layer.expand(), DecodeEnd::whole);
    EXPECT_EQ(memory.output, first);
    EXPECT_EQ(memory.read_position, end_marker);
}

TEST(ChunkDecoder, LengthFieldCutShortEndsTheData) {
    Memory memory;
    Bytes first = text_bytes(500);
    memory.input = concat(chunk(deflate_raw(first, Z_FINISH)), Bytes{0x10});
    Layer layer(memory);
    EXPECT_EQ(layer.expand(), DecodeEnd::whole);
    EXPECT_EQ(memory.output, first);
}

TEST(ChunkDecoder, ChunkWithoutFinalBlockEndsWithItsBytes) {
    Memory memory;
    Bytes first = text_bytes(20000, 4), second = text_bytes(7000, 5);
    // Z_SYNC_FLUSH ends the first stream on a byte boundary without a final block, so only the
    // chunk's length tells the decoder where it stops. The second chunk must then start with a
    // fresh inflate state.
    memory.input =
        concat(chunk(deflate_raw(first, Z_SYNC_FLUSH)), chunk(deflate_raw(second, Z_FINISH)));
    Layer layer(memory);
    EXPECT_EQ(layer.expand(), DecodeEnd::whole);
    EXPECT_EQ(memory.output, concat(first, second));
    EXPECT_FALSE(layer.damaged);
}

TEST(ChunkDecoder, ChunksLongerThanABlockAndStoredBlocks) {
    // Level 0 makes stored blocks: a 50000-byte chunk, read in pieces of the block size,
    // expanding to more than the data buffer holds at once.
    Memory memory;
    Bytes big = random_bytes(49000), small = text_bytes(100);
    Bytes stored = deflate_raw(big, Z_FINISH, 0);
    ASSERT_GT(stored.size(), BLOCK);
    memory.input = concat(chunk(stored), chunk(deflate_raw(small, Z_FINISH)));
    Layer layer(memory);
    EXPECT_EQ(layer.expand(), DecodeEnd::whole);
    EXPECT_EQ(memory.output, concat(big, small));
    for (std::uint32_t size : memory.write_sizes) EXPECT_LE(size, BLOCK - 2u);
}

// The end does not tell damaged data; met_damaged_data does, for the run that met it.
TEST(ChunkDecoder, DamagedChunkShowsAsShortOutput) {
    Memory memory;
    Bytes good = text_bytes(800, 6);
    // The first byte 0xFF sets the block type bits to 11, which deflate reserves, so inflating
    // fails at once and the chunk yields no bytes. Its length still leads to the next chunk.
    memory.input = concat(chunk(Bytes(40, 0xFF)), chunk(deflate_raw(good, Z_FINISH)));
    Layer layer(memory);
    EXPECT_EQ(layer.expand(), DecodeEnd::whole);
    EXPECT_EQ(memory.output, good);
    EXPECT_TRUE(layer.damaged);

    // The output of the first run is still in memory.output, so only the end and the flag are
    // checked here; the flag must start afresh with the second run.
    memory.input = chunk(deflate_raw(good, Z_FINISH));
    memory.read_position = 0;
    EXPECT_EQ(layer.expand(), DecodeEnd::whole);
    EXPECT_FALSE(layer.damaged);
}

TEST(ChunkDecoder, ReadAndWriteFailuresStopTheRun) {
    Bytes stored = chunk(deflate_raw(text_bytes(BLOCK), Z_FINISH));
    stored = concat(stored, stored);
    struct Case {
        const char* name;
        int fail_read_after;
        int fail_write_after;
        std::size_t output;
    };
    // Reads alternate between a length and its chunk's bytes, and each chunk is written as 31998
    // and then 2 bytes. Failing after two reads or two writes therefore leaves exactly the first
    // chunk's 32000 bytes, while the earlier failures listed leave none.
    for (const Case& c : {Case{"first length", 0, -1, 0}, Case{"first chunk bytes", 1, -1, 0},
                          Case{"second length", 2, -1, BLOCK}, Case{"first write", -1, 0, 0},
                          Case{"third write", -1, 2, BLOCK}}) {
        SCOPED_TRACE(c.name);
        Memory memory;
        memory.input = stored;
        memory.fail_read_after = c.fail_read_after;
        memory.fail_write_after = c.fail_write_after;
        Layer layer(memory);
        EXPECT_EQ(layer.expand(), DecodeEnd::failed);
        EXPECT_EQ(memory.output.size(), c.output);
    }
}

TEST(ChunkDecoder, OutputComesInPiecesOfABlockLessTwo) {
    Memory memory;
    memory.input = text_bytes(BLOCK);
    Layer layer(memory);
    ASSERT_EQ(layer.compress(), EncodeEnd::whole);
    Memory back;
    back.input = memory.output;
    Layer expander(back);
    ASSERT_EQ(expander.expand(), DecodeEnd::whole);
    EXPECT_EQ(back.write_sizes, (std::vector<std::uint32_t>{BLOCK - 2, 2}));
}

TEST(ChunkRoundTrip, CompressThenExpandGivesTheInput) {
    for (std::size_t size : {std::size_t{1}, std::size_t{BLOCK - 1}, std::size_t{BLOCK},
                             std::size_t{BLOCK + 1}, std::size_t{250000}}) {
        SCOPED_TRACE(size);
        Memory memory;
        memory.input = text_bytes(size, static_cast<unsigned>(size));
        // Some incompressible stretches that still fit their chunks.
        for (std::size_t at = 0; at + 2000 < size; at += 9000) {
            // Stretches start 9000 bytes apart, so a block holds at most four of them, 8000 bytes
            // of noise, and the text between still brings it below the limit of a chunk.
            Bytes noise = random_bytes(2000, static_cast<unsigned>(at));
            std::copy(noise.begin(), noise.end(),
                      memory.input.begin() + static_cast<std::ptrdiff_t>(at));
        }
        Layer layer(memory);
        ASSERT_EQ(layer.compress(), EncodeEnd::whole);
        Memory back;
        back.input = memory.output;
        // Chunks longer than 777 bytes arrive in several reads that the decoder has to join;
        // unlike in the encoder, a short read must not end a chunk.
        back.read_limit = 777;  // the expander copes with reads cut short
        Layer expander(back);
        ASSERT_EQ(expander.expand(), DecodeEnd::whole);
        EXPECT_EQ(back.output, memory.input);
    }
}

}  // namespace
}  // namespace is6cab
