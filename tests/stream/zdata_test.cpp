/*
 * Checks the layer that cuts data into blocks, compresses each into a chunk of its own and expands
 * the chunks again. A chunk is a two-byte length followed by raw deflate data. A context is
 * started by init with the right key, given buffers and callbacks through set_parameter, and used
 * between begin_run and end_run; calls out of order answer ZDATA_NOT_READY. Input and output pass
 * through callbacks, which the tests serve from memory and can cut short or make fail at a chosen
 * call. The deflate data is also made and read with zlib directly, so that neither direction is
 * tested only against the other.
 */
#include "stream/zdata.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "stream/zdata_support.hpp"

namespace is6cab {
namespace {

using namespace zdata_testing;

// --- Context: key, parameters, modes, calling order ---

TEST(ZDataContext, WrongKeyOnFreshContextLeavesItNotStarted) {
    ZDataStream zdata;
    Bytes data(100), chunk_buffer(100);
    EXPECT_EQ(zdata.init(ZDATA_MODE_OWN_BUFFER, ZDATA_INIT_KEY + 1, 0), ZDATA_BAD_KEY);
    // The status is that of the latest call: the bad key here, and ZDATA_NOT_READY after the
    // refused calls below.
    EXPECT_EQ(zdata.get_status(), ZDATA_BAD_KEY);
    EXPECT_EQ(zdata.set_parameter(ZDATA_DATA_BUFFER, data.data()), ZDATA_NOT_READY);
    EXPECT_EQ(zdata.begin_run(0), ZDATA_NOT_READY);
    EXPECT_EQ(zdata.compress(8, nullptr), ZDATA_NOT_READY);
    EXPECT_EQ(zdata.expand(0), ZDATA_NOT_READY);
    EXPECT_EQ(zdata.end_run(), ZDATA_NOT_READY);
    EXPECT_EQ(zdata.get_status(), ZDATA_NOT_READY);
    // stop succeeds even on a context that never started, and a later init with the right key
    // still works.
    EXPECT_EQ(zdata.stop(), ZDATA_OK);
    EXPECT_EQ(zdata.init(ZDATA_MODE_OWN_BUFFER, ZDATA_INIT_KEY, 0), ZDATA_OK);
    EXPECT_EQ(zdata.block_size(), ZDATA_DEFAULT_BLOCK_SIZE);
}

TEST(ZDataContext, WrongKeyOnStartedContextChangesNothing) {
    ZDataStream zdata;
    Bytes data(100);
    ASSERT_EQ(zdata.init(ZDATA_MODE_OWN_BUFFER, ZDATA_INIT_KEY, 0), ZDATA_OK);
    ASSERT_EQ(zdata.set_parameter(ZDATA_DATA_BUFFER, data.data()), ZDATA_OK);
    ASSERT_EQ(zdata.set_parameter(ZDATA_BLOCK_SIZE, 500u), ZDATA_OK);
    // Wrong key and different mode together: the key must be checked before anything is stored.
    EXPECT_EQ(zdata.init(ZDATA_MODE_CALLER_BUFFER, 0u, 0), ZDATA_BAD_KEY);
    EXPECT_EQ(zdata.block_size(), 500u);
    // Still mode 2 with its data buffer: the run allocates a chunk buffer of block_size.
    EXPECT_EQ(zdata.begin_run(0), ZDATA_OK);
    // Had the refused init switched the mode to the caller's buffer, begin_run would have answered
    // ZDATA_NOT_READY, since no chunk buffer was given.
    EXPECT_EQ(zdata.chunk_buffer_size(), 500u);
}

TEST(ZDataContext, StopLeavesOnlyInitStopAndStatus) {
    ZDataStream zdata;
    Bytes data(100);
    ASSERT_EQ(zdata.init(ZDATA_MODE_OWN_BUFFER, ZDATA_INIT_KEY, 0), ZDATA_OK);
    ASSERT_EQ(zdata.set_parameter(ZDATA_DATA_BUFFER, data.data()), ZDATA_OK);
    EXPECT_EQ(zdata.stop(), ZDATA_OK);
    EXPECT_EQ(zdata.set_parameter(ZDATA_BLOCK_SIZE, 100u), ZDATA_NOT_READY);
    EXPECT_EQ(zdata.begin_run(0), ZDATA_NOT_READY);
    EXPECT_EQ(zdata.end_run(), ZDATA_NOT_READY);
    // This is the answer left by the refused end_run, not the ZDATA_OK of stop.
    EXPECT_EQ(zdata.get_status(), ZDATA_NOT_READY);
}

// One set_parameter call with the status it must return and both sizes as they must be afterwards,
// whether or not the call changed them.
struct ParameterCase {
    const char* name;
    std::uint32_t number;
    std::uint32_t value;
    std::int32_t status;
    std::uint32_t block_size;  // afterwards
    std::uint32_t chunk_buffer_size;
};

void PrintTo(const ParameterCase& c, std::ostream* out) {
    *out << c.name;
}

class ZDataParameter : public ::testing::TestWithParam<ParameterCase> {};

TEST_P(ZDataParameter, StatusAndWhatIsStored) {
    const ParameterCase& c = GetParam();
    ZDataStream zdata;
    ASSERT_EQ(zdata.init(ZDATA_MODE_CALLER_BUFFER, ZDATA_INIT_KEY, 0), ZDATA_OK);
    // A value that differs from the block size, so that a write to the wrong field shows. The
    // cases that leave the chunk buffer size alone expect these 4000 back.
    ASSERT_EQ(zdata.set_parameter(ZDATA_CHUNK_BUFFER_SIZE, 4000u), ZDATA_OK);
    // A bad status does not mean that nothing changed: block size 9 returns ZDATA_BAD_PARAMETER
    // and still reads back as 9, while an unknown number changes neither size.
    EXPECT_EQ(zdata.set_parameter(c.number, c.value), c.status);
    EXPECT_EQ(zdata.get_status(), c.status);
    EXPECT_EQ(zdata.block_size(), c.block_size);
    EXPECT_EQ(zdata.chunk_buffer_size(), c.chunk_buffer_size);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ZDataParameter,
    ::testing::Values(
        ParameterCase{"Number0", 0, 100, ZDATA_BAD_PARAMETER, 10240, 4000},
        ParameterCase{"Number9", 9, 100, ZDATA_BAD_PARAMETER, 10240, 4000},
        ParameterCase{"Reserved7", ZDATA_RESERVED, 3, ZDATA_OK, 10240, 4000},
        // A size below 10 is stored all the same.
        ParameterCase{"BlockSize9", ZDATA_BLOCK_SIZE, 9, ZDATA_BAD_PARAMETER, 9, 4000},
        ParameterCase{"BlockSize10", ZDATA_BLOCK_SIZE, 10, ZDATA_OK, 10, 4000},
        ParameterCase{"ChunkSize9", ZDATA_CHUNK_BUFFER_SIZE, 9, ZDATA_BAD_PARAMETER, 10240, 9},
        ParameterCase{"ChunkSize10", ZDATA_CHUNK_BUFFER_SIZE, 10, ZDATA_OK, 10240, 10}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ZDataContext, BeginRunChecksModeAndBuffers) {
    Bytes data(100), chunk_buffer(100);
    struct Case {
        std::int32_t mode;
        bool data_buffer;
        bool chunk_buffer;
        std::int32_t status;
    };
    // Modes 0 and 3 get both buffers, so only the mode can be the reason for the refusal. The
    // caller's-buffer mode needs a chunk buffer; the own-buffer mode does without one but still
    // needs a data buffer.
    for (const Case& c : {Case{3, true, true, ZDATA_BAD_MODE}, Case{0, true, true, ZDATA_BAD_MODE},
                          Case{ZDATA_MODE_CALLER_BUFFER, true, false, ZDATA_NOT_READY},
                          Case{ZDATA_MODE_CALLER_BUFFER, true, true, ZDATA_OK},
                          Case{ZDATA_MODE_OWN_BUFFER, false, false, ZDATA_NOT_READY},
                          Case{ZDATA_MODE_OWN_BUFFER, true, false, ZDATA_OK}}) {
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " data " << c.data_buffer
                                          << " chunk " << c.chunk_buffer);
        ZDataStream zdata;
        // init takes any of these modes, even 0 and 3. An unknown mode is refused only by
        // begin_run.
        ASSERT_EQ(zdata.init(c.mode, ZDATA_INIT_KEY, 0), ZDATA_OK);
        if (c.data_buffer) zdata.set_parameter(ZDATA_DATA_BUFFER, data.data());
        if (c.chunk_buffer) zdata.set_parameter(ZDATA_CHUNK_BUFFER, chunk_buffer.data());
        EXPECT_EQ(zdata.begin_run(0), c.status);
    }
}

TEST(ZDataContext, OwnBufferLastsOneRunAndFollowsBlockSize) {
    ZDataStream zdata;
    Bytes data(5000);
    ASSERT_EQ(zdata.init(ZDATA_MODE_OWN_BUFFER, ZDATA_INIT_KEY, 0), ZDATA_OK);
    zdata.set_parameter(ZDATA_DATA_BUFFER, data.data());
    // In this mode the size is only a leftover: begin_run replaces 99 with the block size, 5000.
    zdata.set_parameter(ZDATA_CHUNK_BUFFER_SIZE, 99u);
    zdata.set_parameter(ZDATA_BLOCK_SIZE, 5000u);
    ASSERT_EQ(zdata.begin_run(0), ZDATA_OK);
    EXPECT_EQ(zdata.chunk_buffer_size(), 5000u);
    ASSERT_NE(zdata.chunk_buffer(), nullptr);
    // Rounded up to 8192 bytes, zero-filled.
    EXPECT_TRUE(std::all_of(zdata.chunk_buffer(), zdata.chunk_buffer() + 8192,
                            [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(zdata.end_run(), ZDATA_OK);
    // The buffer is gone with its run, so a pointer taken from chunk_buffer() must not be used
    // after end_run.
    EXPECT_EQ(zdata.chunk_buffer(), nullptr);
    // Without a chunk buffer nothing can run until the next begin_run.
    EXPECT_EQ(zdata.expand(0), ZDATA_NOT_READY);
}

// --- Compression ---

TEST(ZDataCompress, EmptyInputWritesNothing) {
    Memory memory;
    Layer layer(memory);
    // No input means no chunk at all: neither an empty chunk nor an end marker is written.
    EXPECT_EQ(layer.compress(), ZDATA_OK);
    EXPECT_TRUE(memory.output.empty());
    EXPECT_EQ(layer.consumed, 0u);
}

// An input size with the plain size of each chunk it must give, in order.
struct BlockCase {
    const char* name;
    std::size_t size;
    std::vector<std::size_t> chunk_plain_sizes;
};

void PrintTo(const BlockCase& c, std::ostream* out) {
    *out << c.name;
}

class ZDataCompressBlocks : public ::testing::TestWithParam<BlockCase> {};

TEST_P(ZDataCompressBlocks, OneIndependentChunkPerBlock) {
    const BlockCase& c = GetParam();
    Memory memory;
    // Every block repeats the first, so a deflater not reset between chunks would refer
    // back into the previous chunk.
    Bytes block = text_bytes(BLOCK);
    while (memory.input.size() < c.size) memory.input = concat(memory.input, block);
    // The loop adds whole blocks and can overshoot: for BLOCK + 1 it makes two blocks, and this
    // cuts the second to one byte.
    memory.input.resize(c.size);
    Layer layer(memory);
    ASSERT_EQ(layer.compress(), ZDATA_OK);
    EXPECT_EQ(layer.consumed, 0u);

    std::vector<Bytes> chunks = split_chunks(memory.output);
    ASSERT_EQ(chunks.size(), c.chunk_plain_sizes.size());
    EXPECT_EQ(memory.write_sizes.size(), chunks.size()) << "one write per chunk";
    Bytes plain;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        // The two length bytes share the chunk buffer, which is as large as a block, so at most
        // BLOCK - 2 are left for deflate data.
        EXPECT_LE(chunks[i].size(), BLOCK - 2u);
        // Each chunk is inflated with no history from the one before, so a reference back into the
        // previous chunk would fail here.
        Bytes piece = inflate_alone(chunks[i]);
        EXPECT_EQ(piece.size(), c.chunk_plain_sizes[i]) << "chunk " << i;
        plain = concat(plain, piece);
    }
    EXPECT_EQ(plain, memory.input);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ZDataCompressBlocks,
    ::testing::Values(BlockCase{"OneByte", 1, {1}}, BlockCase{"ExactlyOneBlock", BLOCK, {BLOCK}},
                      BlockCase{"OneBlockAndOneByte", BLOCK + 1, {BLOCK, 1}},
                      BlockCase{"ThreeBlocksAndSome", 3 * BLOCK + 77, {BLOCK, BLOCK, BLOCK, 77}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ZDataCompress, ShortReadsMakeSmallerChunks) {
    Memory memory;
    memory.input = text_bytes(10000);
    // A block is whatever one read delivers; it is not filled up by further reads. 10000 bytes
    // therefore come as 3000, 3000, 3000 and 1000, which makes four chunks.
    memory.read_limit = 3000;
    Layer layer(memory);
    ASSERT_EQ(layer.compress(), ZDATA_OK);
    std::vector<Bytes> chunks = split_chunks(memory.output);
    ASSERT_EQ(chunks.size(), 4u);
    EXPECT_EQ(inflate_alone(chunks[3]).size(), 1000u);
}

// Blocks are read ahead of the chunks written on several threads, never on one; what is
// written is the same.
TEST(ZDataCompress, IncompressibleBlockFailsKeepingEarlierChunks) {
    for (unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        ThreadSetting setting(threads);
        Memory memory;
        // Text, noise, text. The noise grows a little when deflated and cannot fit BLOCK - 2
        // bytes. The third block would fit, and with several threads may already be compressed,
        // but must not be written after the failure.
        memory.input = concat(text_bytes(BLOCK), random_bytes(BLOCK));
        memory.input = concat(memory.input, text_bytes(BLOCK, 3));
        Layer layer(memory);
        EXPECT_EQ(layer.compress(), ZDATA_ERROR);
        // Only the first block's chunk; nothing of the one that did not fit.
        std::vector<Bytes> chunks = split_chunks(memory.output);
        ASSERT_EQ(chunks.size(), 1u);
        EXPECT_EQ(inflate_alone(chunks[0]), text_bytes(BLOCK));
        // With four threads the read position is left unchecked, because it depends on how far the
        // reading ran ahead.
        if (threads == 1) {
            EXPECT_EQ(memory.read_position, 2u * BLOCK) << "the run ends at the failing block";
        }
    }
}

TEST(ZDataCompress, CallbackFailuresGiveMinus6) {
    for (unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        ThreadSetting setting(threads);
        {
            Memory memory;
            memory.input = text_bytes(3 * BLOCK);
            // The first read succeeds and the second fails. The block already read must still come
            // out as a chunk before the failure is reported.
            memory.fail_read_after = 1;
            Layer layer(memory);
            EXPECT_EQ(layer.compress(), ZDATA_CALLBACK_FAILED);
            EXPECT_EQ(split_chunks(memory.output).size(), 1u);
        }
        {
            Memory memory;
            memory.input = text_bytes(3 * BLOCK);
            // The first write succeeds and the second fails. On one thread the second block has
            // been read by then and the third has not, hence two blocks read.
            memory.fail_write_after = 1;
            Layer layer(memory);
            EXPECT_EQ(layer.compress(), ZDATA_CALLBACK_FAILED);
            EXPECT_EQ(memory.write_sizes.size(), 1u);
            if (threads == 1) {
                EXPECT_EQ(memory.read_position, 2u * BLOCK) << "no read after the failed write";
            }
        }
    }
}

TEST(ZDataCompress, CallerBufferModeUsesChunkBufferSize) {
    Memory memory;
    memory.input = random_bytes(3000);
    Bytes data(4000), chunk_buffer(4000);
    ZDataStream zdata;
    ASSERT_EQ(zdata.init(ZDATA_MODE_CALLER_BUFFER, ZDATA_INIT_KEY, 0), ZDATA_OK);
    zdata.set_parameter(ZDATA_DATA_BUFFER, data.data());
    zdata.set_parameter(ZDATA_CHUNK_BUFFER, chunk_buffer.data());
    zdata.set_parameter(ZDATA_BLOCK_SIZE, 3000u);
    // The callbacks get this pointer, so `memory` has to stay at the same address for as long as
    // the context is used.
    zdata.set_parameter(ZDATA_USER_DATA, &memory);
    zdata.set_parameter(ZDATA_READ_CALLBACK, memory_read);
    zdata.set_parameter(ZDATA_WRITE_CALLBACK, memory_write);
    // 3000 random bytes need a little more than 3000 deflate bytes: they fit 3998.
    zdata.set_parameter(ZDATA_CHUNK_BUFFER_SIZE, 4000u);
    ASSERT_EQ(zdata.begin_run(0), ZDATA_OK);
    EXPECT_EQ(zdata.compress(8, nullptr), ZDATA_OK);
    EXPECT_EQ(zdata.end_run(), ZDATA_OK);
    EXPECT_EQ(zdata.chunk_buffer(), chunk_buffer.data()) << "the caller's buffer stays";
    // Deflate falls back to stored blocks for noise, which add a few bytes to the 3000. With 4000
    // - 2 = 3998 available that fits, and with 3000 - 2 = 2998 it cannot.
    ASSERT_EQ(split_chunks(memory.output).size(), 1u);
    // ...but not 2998.
    memory = Memory{};
    // Assigning a fresh Memory empties it in place, so the pointer and callbacks set above still
    // hold for the second run.
    memory.input = random_bytes(3000);
    zdata.set_parameter(ZDATA_CHUNK_BUFFER_SIZE, 3000u);
    ASSERT_EQ(zdata.begin_run(0), ZDATA_OK);
    EXPECT_EQ(zdata.compress(8, nullptr), ZDATA_ERROR);
    // A chunk that does not fit leaves no trace, not even its length.
    EXPECT_TRUE(memory.output.empty());
}

// --- Expansion ---

TEST(ZDataExpand, EmptyStoredFormWritesNothing) {
    Memory memory;
    Layer layer(memory);
    EXPECT_EQ(layer.expand(), ZDATA_OK);
    EXPECT_TRUE(memory.output.empty());
}

TEST(ZDataExpand, LengthZeroEndsEvenBeforeMoreBytes) {
    Memory memory;
    Bytes first = text_bytes(500);
    // The two zero bytes are a chunk length of 0, the end marker.
    memory.input = concat(chunk(deflate_raw(first, Z_FINISH)), Bytes{0, 0});
    const std::size_t end_marker = memory.input.size();
    memory.input = concat(memory.input, chunk(deflate_raw(text_bytes(500, 9), Z_FINISH)));
    Layer layer(memory);
    EXPECT_EQ(layer.expand(), ZDATA_OK);
    EXPECT_EQ(memory.output, first);
    // Nothing after the marker is read, so whatever follows the data in the same source stays
    // available to its caller.
    EXPECT_EQ(memory.read_position, end_marker);
}

TEST(ZDataExpand, LengthFieldCutShortEndsTheData) {
    Memory memory;
    Bytes first = text_bytes(500);
    // One byte where a length needs two. The expander takes it as the end of the data, with
    // ZDATA_OK, not as an error.
    memory.input = concat(chunk(deflate_raw(first, Z_FINISH)), Bytes{0x10});
    Layer layer(memory);
    EXPECT_EQ(layer.expand(), ZDATA_OK);
    EXPECT_EQ(memory.output, first);
}

TEST(ZDataExpand, ChunkWithoutFinalBlockEndsWithItsBytes) {
    Memory memory;
    Bytes first = text_bytes(20000, 4), second = text_bytes(7000, 5);
    // Z_SYNC_FLUSH ends on a byte boundary without a final block, so inflate never reports the end
    // of the first stream. Using up the chunk's bytes has to be enough, and the second chunk must
    // start with a fresh inflater.
    memory.input =
        concat(chunk(deflate_raw(first, Z_SYNC_FLUSH)), chunk(deflate_raw(second, Z_FINISH)));
    Layer layer(memory);
    EXPECT_EQ(layer.expand(), ZDATA_OK);
    EXPECT_EQ(memory.output, concat(first, second));
    EXPECT_FALSE(layer.zdata.met_damaged_data());
}

TEST(ZDataExpand, ChunksLongerThanABlockAndStoredBlocks) {
    // Level 0 makes stored blocks: a 50000-byte chunk, read in pieces of the block size,
    // expanding to more than the data buffer holds at once.
    Memory memory;
    Bytes big = random_bytes(49000), small = text_bytes(100);
    Bytes stored = deflate_raw(big, Z_FINISH, 0);
    // Keeps the test honest: if the block size grew past this chunk, the reading in pieces would
    // no longer be exercised.
    ASSERT_GT(stored.size(), BLOCK);
    memory.input = concat(chunk(stored), chunk(deflate_raw(small, Z_FINISH)));
    Layer layer(memory);
    EXPECT_EQ(layer.expand(), ZDATA_OK);
    EXPECT_EQ(memory.output, concat(big, small));
    // Output leaves in pieces of at most the chunk buffer size less two, however much one chunk
    // expands to.
    for (std::uint32_t size : memory.write_sizes) EXPECT_LE(size, BLOCK - 2u);
}

// The status does not tell damaged data; met_damaged_data does, for the run that met it.
TEST(ZDataExpand, DamagedChunkShowsAsShortOutput) {
    Memory memory;
    Bytes good = text_bytes(800, 6);
    // The low three bits of 0xFF announce a final block of type 3, which deflate reserves, so
    // inflating fails at once. The length in front still tells where the next chunk starts, and
    // that one is expanded normally.
    memory.input = concat(chunk(Bytes(40, 0xFF)), chunk(deflate_raw(good, Z_FINISH)));
    Layer layer(memory);
    EXPECT_EQ(layer.expand(), ZDATA_OK);
    EXPECT_EQ(memory.output, good);
    EXPECT_TRUE(layer.zdata.met_damaged_data());

    // A second run over good data on the same context: the damage flag must not stay set from the
    // first.
    memory.input = chunk(deflate_raw(good, Z_FINISH));
    memory.read_position = 0;
    EXPECT_EQ(layer.expand(), ZDATA_OK);
    EXPECT_FALSE(layer.zdata.met_damaged_data());
}

TEST(ZDataExpand, CallbackFailuresGiveMinus6) {
    Bytes stored = chunk(deflate_raw(text_bytes(BLOCK), Z_FINISH));
    // Two equal chunks, each expanding to BLOCK bytes. A chunk takes two reads, its length and its
    // bytes, and two writes, of BLOCK - 2 and 2 bytes.
    stored = concat(stored, stored);
    struct Case {
        const char* name;
        int fail_read_after;
        int fail_write_after;
        std::size_t output;
    };
    // A count is the number of calls that succeed first, and -1 lets that callback work
    // throughout. Two good reads or two good writes complete the first chunk, so both of those
    // cases leave exactly BLOCK bytes; the earlier failures leave none.
    for (const Case& c : {Case{"first length", 0, -1, 0}, Case{"first chunk bytes", 1, -1, 0},
                          Case{"second length", 2, -1, BLOCK}, Case{"first write", -1, 0, 0},
                          Case{"third write", -1, 2, BLOCK}}) {
        SCOPED_TRACE(c.name);
        Memory memory;
        memory.input = stored;
        memory.fail_read_after = c.fail_read_after;
        memory.fail_write_after = c.fail_write_after;
        Layer layer(memory);
        EXPECT_EQ(layer.expand(), ZDATA_CALLBACK_FAILED);
        EXPECT_EQ(memory.output.size(), c.output);
    }
}

TEST(ZDataExpand, OutputComesInPiecesOfChunkBufferSizeLessTwo) {
    Memory memory;
    memory.input = text_bytes(BLOCK);
    Layer layer(memory);
    ASSERT_EQ(layer.compress(), ZDATA_OK);
    Memory back;
    back.input = memory.output;
    Layer expander(back);
    ASSERT_EQ(expander.expand(), ZDATA_OK);
    // The data buffer holds the whole block, but the pieces written follow the chunk buffer: BLOCK
    // - 2 bytes first, then the 2 left over.
    EXPECT_EQ(back.write_sizes, (std::vector<std::uint32_t>{BLOCK - 2, 2}));
}

TEST(ZDataRoundTrip, CompressThenExpandGivesTheInput) {
    for (std::size_t size : {std::size_t{1}, std::size_t{BLOCK - 1}, std::size_t{BLOCK},
                             std::size_t{BLOCK + 1}, std::size_t{250000}}) {
        SCOPED_TRACE(size);
        Memory memory;
        memory.input = text_bytes(size, static_cast<unsigned>(size));
        // Some incompressible stretches that still fit their chunks.
        for (std::size_t at = 0; at + 2000 < size; at += 9000) {
            // 2000 bytes of noise in every 9000, with text between them to make up for the growth.
            // At 250000 bytes this gives 28 stretches, while the one-byte input gets none.
            Bytes noise = random_bytes(2000, static_cast<unsigned>(at));
            std::copy(noise.begin(), noise.end(),
                      memory.input.begin() + static_cast<std::ptrdiff_t>(at));
        }
        Layer layer(memory);
        ASSERT_EQ(layer.compress(), ZDATA_OK);
        Memory back;
        back.input = memory.output;
        // Lengths and chunk bytes can both arrive in parts, so the expander has to go on reading
        // until it has what it asked for or the input ends.
        back.read_limit = 777;  // the expander copes with reads cut short
        Layer expander(back);
        ASSERT_EQ(expander.expand(), ZDATA_OK);
        EXPECT_EQ(back.output, memory.input);
    }
}

}  // namespace
}  // namespace is6cab
