#include "stream/chunk_pipeline.hpp"

#include <system_error>

namespace is6cab {
namespace {

constexpr std::size_t SLOTS_PER_THREAD = 4;

}  // namespace

ChunkPipeline::ChunkPipeline(unsigned threads, std::size_t input_capacity,
                             std::size_t output_capacity)
    : input_capacity_(input_capacity), output_capacity_(output_capacity) {
    // Several slots a thread keep every thread busy while the caller reads and writes, and
    // while it moves plain data or opens the next file; one more lets the caller fill a
    // slot while the others are worked on.
    const std::size_t count = threads < 2 ? 1 : std::size_t{threads} * SLOTS_PER_THREAD + 1;
    slots_.resize(count);
    for (ChunkSlot& slot : slots_) {
        slot.input.resize(input_capacity);
        slot.output.resize(output_capacity);
    }
    if (threads < 2) return;
    try {
        for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
        // Fewer threads, maybe none: with none, hand_over runs each job itself.
    }
}

ChunkPipeline::~ChunkPipeline() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_ready_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

void ChunkPipeline::hand_over(ChunkJob job) {
    ChunkSlot& slot = next_slot();
    slot.job = job;
    if (threads_.empty()) {
        job(slot);
        slot.done = true;
        ++handed_;
        return;
    }
    std::size_t waiting = 0;
    {
        std::lock_guard lock(mutex_);
        slot.done = false;
        ++handed_;
        waiting = handed_ - started_;
    }
    // A lone job is left for the caller, who does it when it wants its result (see oldest):
    // waking a thread for it would cost more than it saves. From the second on, the threads
    // take them, the oldest first.
    if (waiting > 1) work_ready_.notify_one();
}

ChunkSlot& ChunkPipeline::oldest() {
    ChunkSlot& slot = slots_[taken_ % slots_.size()];
    if (threads_.empty()) return slot;
    std::unique_lock lock(mutex_);
    if (started_ == taken_) {
        // No thread has begun it: rather than wait, the caller's thread does it.
        ++started_;
        lock.unlock();
        slot.job(slot);
        lock.lock();
        slot.done = true;
        return slot;
    }
    awaited_ = taken_;
    work_done_.wait(lock, [&] { return slot.done; });
    awaited_ = NOTHING_AWAITED;
    return slot;
}

void ChunkPipeline::settle() {
    settle_oldest(pending());
}

void ChunkPipeline::settle_oldest(std::size_t count) {
    for (; count > 0 && !idle(); --count) {
        oldest();
        take_oldest();
    }
}

void ChunkPipeline::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        work_ready_.wait(lock, [this] { return stopping_ || started_ < handed_; });
        if (started_ == handed_) return;  // stopping, with nothing left to do
        const std::uint64_t number = started_++;
        ChunkSlot& slot = slots_[number % slots_.size()];
        lock.unlock();
        slot.job(slot);
        lock.lock();
        slot.done = true;
        // Only the slot the caller waits for wakes it: the others it takes without waiting.
        if (awaited_ == number) work_done_.notify_one();
    }
}

}  // namespace is6cab
