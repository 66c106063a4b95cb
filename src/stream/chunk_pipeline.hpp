#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

// Chunks of one run worked on by several threads while the caller's thread keeps all the
// reading and writing: the caller fills a slot, hands it over, and takes the slots back in
// the order it handed them over, so that what it writes comes in the same order as on one
// thread.
namespace is6cab {

struct ChunkSlot;

// A job only works on its slot: it never prints, calls back, throws, or allocates beyond
// what its codec needs.
using ChunkJob = void (*)(ChunkSlot& slot);

// One chunk's work: the input bytes, the output room, and what the job found.
struct ChunkSlot {
    ChunkJob job = nullptr;
    std::vector<std::uint8_t> input;
    std::uint32_t input_size = 0;
    std::vector<std::uint8_t> output;
    std::uint32_t output_size = 0;
    std::uint32_t room = 0;  // the chunk room: deflate bytes, or plain bytes a piece
    std::int32_t level = 0;  // for compression
    bool done = false;       // the job has run (guarded by the pipeline's lock)
    // Results, as the job sets them.
    bool fits = false;     // the output lies whole in `output`
    bool damaged = false;  // expansion met data that could not be inflated
};

class ChunkPipeline {
  public:
    // `threads` below 2 makes no thread: each job runs on the caller's thread as it is
    // handed over. Without memory for the slots (or no thread to be had) the constructor
    // throws std::bad_alloc (std::system_error makes fewer threads, down to none).
    ChunkPipeline(unsigned threads, std::size_t input_capacity, std::size_t output_capacity);
    ~ChunkPipeline();
    ChunkPipeline(const ChunkPipeline&) = delete;
    ChunkPipeline& operator=(const ChunkPipeline&) = delete;

    std::size_t input_capacity() const { return input_capacity_; }
    std::size_t output_capacity() const { return output_capacity_; }

    bool full() const { return pending() == slots_.size(); }
    bool idle() const { return handed_ == taken_; }
    // Slots handed over and not yet taken back.
    std::size_t pending() const { return handed_ - taken_; }

    // The slot to fill next; only while not full().
    ChunkSlot& next_slot() { return slots_[handed_ % slots_.size()]; }
    // Hands next_slot() over to `job`.
    void hand_over(ChunkJob job);
    // The oldest slot handed over, once its job has run (on the caller's thread when no
    // other has begun it); only while not idle().
    ChunkSlot& oldest();
    // Frees the oldest slot for reuse (after oldest()).
    void take_oldest() { ++taken_; }
    // Waits for every job handed over and frees all slots: a run that stops early leaves
    // nothing behind for the next one.
    void settle();
    // The same for the `count` oldest slots only.
    void settle_oldest(std::size_t count);

  private:
    void work();

    // Who may touch what. "Caller" is the thread that made the pipeline and calls its
    // members; "worker" is one of threads_. What mutex_ guards, any of them under the lock.

    // Set by the constructor, only read afterwards: any thread.
    std::size_t input_capacity_;
    std::size_t output_capacity_;
    // Each slot belongs to one thread at a time: to the caller while it is free or being
    // filled; from hand_over to the worker that begins its job (started_, under the lock);
    // back to the caller once oldest() has seen `done` under the lock. The vector itself
    // never changes after the constructor.
    std::vector<ChunkSlot> slots_;
    // Caller only; written under the lock while workers run, who read it under the lock.
    std::uint64_t handed_ = 0;  // slots handed over so far
    // Caller only.
    std::uint64_t taken_ = 0;  // slots taken back so far

    std::mutex mutex_;
    std::condition_variable work_ready_;  // a slot was handed over, or the end has come
    std::condition_variable work_done_;   // the job of the slot the caller waits for has run
    std::uint64_t started_ = 0;           // guarded: slots whose job a thread has begun
    static constexpr std::uint64_t NOTHING_AWAITED = UINT64_MAX;
    std::uint64_t awaited_ = NOTHING_AWAITED;  // guarded: the slot the caller waits for
    bool stopping_ = false;                    // guarded
    // Caller only: made by the constructor, joined by the destructor.
    std::vector<std::thread> threads_;
};

}  // namespace is6cab
