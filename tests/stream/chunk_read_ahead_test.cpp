// Runs one after another, with each run's first chunks read while the run before writes its
// last: every run gives the same output, write pieces, status and damage flag as when each
// reads in its own turn, wherever its data stops, a read fails or a write fails.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "stream/chunk_support.hpp"

namespace is6cab {
namespace {

using namespace chunk_testing;

struct RunOutcome {
    DecodeEnd end;
    Bytes output;
    std::vector<std::uint32_t> write_sizes;
    bool damaged;

    bool operator==(const RunOutcome&) const = default;
};

struct Expanded {
    std::vector<RunOutcome> runs;
    std::size_t reads_ahead = 0;
};

using Guard = bool (*)(std::uint32_t count, const Memory& memory);

Expanded expand_runs(unsigned threads, std::vector<Memory> memories, bool ahead,
                     Guard guard = nullptr) {
    ThreadSetting setting(threads);
    std::size_t current = 0;
    Expanded expanded;
    for (Memory& memory : memories) {
        memory.guard = guard;
        // Reads made for a run before its turn.
        memory.on_read = [&](const Memory& read) {
            if (&read != &memories[current]) ++expanded.reads_ahead;
        };
    }
    Layer layer(memories[0]);
    for (current = 0; current < memories.size(); ++current) {
        Memory& memory = memories[current];
        layer.memory = &memory;
        Memory* next = ahead && current + 1 < memories.size() ? &memories[current + 1] : nullptr;
        const DecodeEnd end = layer.expand(next);
        expanded.runs.push_back({end, memory.output, memory.write_sizes, layer.damaged});
    }
    return expanded;
}

Memory memory_of(const Bytes& input, int fail_read_after = -1, int fail_write_after = -1,
                 std::uint32_t read_limit = UINT32_MAX) {
    Memory memory;
    memory.input = input;
    memory.fail_read_after = fail_read_after;
    memory.fail_write_after = fail_write_after;
    memory.read_limit = read_limit;
    return memory;
}

// The stored form from its `k`th chunk on, for every k: each kind of chunk comes first.
std::vector<Bytes> every_start(const Bytes& stored) {
    std::vector<Bytes> starts;
    for (std::size_t at = 0; at + 2 <= stored.size(); at += 2 + (stored[at] | stored[at + 1] << 8))
        starts.emplace_back(stored.begin() + static_cast<std::ptrdiff_t>(at), stored.end());
    return starts;
}

// Each case against the same runs read in their own turns, on one thread and on four; true
// when something was read ahead.
bool expect_same_as_in_turn(const std::vector<Memory>& memories, Guard guard = nullptr) {
    bool read_ahead = false;
    for (unsigned threads : {1u, 4u}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        const Expanded in_turn = expand_runs(threads, memories, false, guard);
        const Expanded ahead = expand_runs(threads, memories, true, guard);
        EXPECT_EQ(in_turn.reads_ahead, 0u);
        EXPECT_EQ(ahead.runs, in_turn.runs);
        read_ahead = read_ahead || ahead.reads_ahead > 0;
    }
    return read_ahead;
}

TEST(ChunkReadAhead, EveryKindOfFirstChunkAndEveryEnd) {
    const Bytes mixed = mixed_stored_form();
    const Bytes good = chunk(deflate_raw(text_bytes(BLOCK, 5), Z_FINISH));
    std::vector<Bytes> seconds = every_start(mixed);
    seconds.push_back({});                    // no data at all
    seconds.push_back({0x07});                // a length field cut short
    seconds.push_back(concat({0, 0}, good));  // a length of 0: the end
    std::size_t ahead = 0;
    for (std::size_t i = 0; i < seconds.size(); ++i) {
        SCOPED_TRACE("second run " + std::to_string(i));
        ahead += expect_same_as_in_turn(
            {memory_of(concat(good, good)), memory_of(seconds[i]), memory_of(mixed)});
        // Reads coming short cut the chunks read ahead.
        ahead += expect_same_as_in_turn(
            {memory_of(mixed), memory_of(seconds[i], -1, -1, 7000), memory_of(good, -1, -1, 9)});
    }
    EXPECT_GT(ahead, seconds.size());
}

TEST(ChunkReadAhead, ReadFailuresOfTheNextRunAndWriteFailuresOfThisOne) {
    const Bytes mixed = mixed_stored_form();
    for (int fail = 0; fail < 30; ++fail) {
        SCOPED_TRACE("read " + std::to_string(fail));
        expect_same_as_in_turn({memory_of(mixed), memory_of(mixed, fail), memory_of(mixed)});
    }
    const std::size_t writes = expand_runs(1, {memory_of(mixed)}, false).runs[0].write_sizes.size();
    for (int fail = 0; fail <= static_cast<int>(writes); ++fail) {
        SCOPED_TRACE("write " + std::to_string(fail));
        expect_same_as_in_turn({memory_of(mixed, -1, fail), memory_of(mixed), memory_of(mixed)});
    }
}

// A guard that calls every third read of a run loud: reading ahead stops before it, and the
// run makes it in its turn, after everything before it is written.
bool every_third_read_is_loud(std::uint32_t, const Memory& memory) {
    return memory.output_at_read.size() % 3 != 2;
}

bool never_quiet(std::uint32_t, const Memory&) {
    return false;
}

TEST(ChunkReadAhead, ReadsTheGuardCallsLoudWaitForTheirTurn) {
    const Bytes mixed = mixed_stored_form();
    const std::vector<Memory> runs = {memory_of(mixed), memory_of(mixed), memory_of(mixed)};
    EXPECT_TRUE(expect_same_as_in_turn(runs, every_third_read_is_loud));
    EXPECT_FALSE(expect_same_as_in_turn(runs, never_quiet));
}

// A run other than the one read for drops what was read ahead: it reads its own data.
TEST(ChunkReadAhead, ChunksReadAheadForAnotherRunAreDropped) {
    for (unsigned threads : {1u, 4u}) {
        ThreadSetting setting(threads);
        Memory first = memory_of(mixed_stored_form());
        Memory skipped = memory_of(mixed_stored_form());
        Memory other = memory_of(chunk(deflate_raw(text_bytes(900, 3), Z_FINISH)));
        Layer layer(first);
        layer.decoder.read_ahead(skipped);
        EXPECT_TRUE(layer.decoder.read_ahead_for(skipped));
        EXPECT_GT(skipped.read_position, 0u);
        layer.memory = &other;
        EXPECT_EQ(layer.expand(), DecodeEnd::whole);
        EXPECT_EQ(other.output, text_bytes(900, 3));
        EXPECT_FALSE(layer.decoder.read_ahead_for(skipped));
    }
}

}  // namespace
}  // namespace is6cab
