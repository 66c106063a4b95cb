#pragma once

// The parallel floors' machinery: the least work that gives the tool's result, spread over
// threads as well as it goes. The caller's thread reads the input into slots in order; a pool
// of threads does each slot's codec work (inflating or deflating one chunk) in any order; one
// thread writes the slots' results in their order, and another digests (MD5) their plain
// bytes in their order, as the tool's digest thread does. On one thread all of it runs on the
// caller's thread, slot after slot.

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace is6cab::bench {

// The buffers are left uninitialized: a run touches only the pages it fills.
struct FloorSlot {
    std::unique_ptr<std::uint8_t[]> input;
    std::size_t input_capacity = 0, input_size = 0;
    std::unique_ptr<std::uint8_t[]> output;
    std::size_t output_capacity = 0, output_size = 0;
    std::size_t item = 0;  // the file the bytes belong to
    bool first = false;    // the item's first slot
    bool last = false;     // the item's last slot
    bool pass = false;     // the input passes as it is: no codec work (plain data)
    bool done = false;     // the codec work has run (guarded by the pipeline's lock)

    const std::uint8_t* result() const { return pass ? input.get() : output.get(); }
    std::size_t result_size() const { return pass ? input_size : output_size; }
};

struct FloorStages {
    // The codec work of one slot, on pool thread `worker` (each keeps its own codec).
    std::function<void(FloorSlot&, unsigned worker)> work;
    // Each slot in the order it was handed over, on the writing and the digesting thread.
    std::function<void(const FloorSlot&)> write;
    std::function<void(const FloorSlot&)> digest;
};

class FloorPipeline {
  public:
    // `threads` pool threads; below 2, no thread at all.
    FloorPipeline(unsigned threads, std::size_t input_capacity, std::size_t output_capacity,
                  FloorStages stages)
        : stages_(std::move(stages)) {
        // Several slots a pool thread: the writer and the digest may fall behind for a while
        // (a file's open, a large plain block) without stopping the pool.
        slots_.resize(threads < 2 ? 1 : std::size_t{threads} * 4 + 8);
        for (FloorSlot& slot : slots_) {
            slot.input.reset(new std::uint8_t[input_capacity]);
            slot.input_capacity = input_capacity;
            slot.output.reset(new std::uint8_t[output_capacity]);
            slot.output_capacity = output_capacity;
        }
        if (threads < 2) return;
        for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this, i] { work(i); });
        threads_.emplace_back([this] { in_order(written_, stages_.write); });
        threads_.emplace_back([this] { in_order(digested_, stages_.digest); });
    }
    ~FloorPipeline() { finish(); }
    FloorPipeline(const FloorPipeline&) = delete;
    FloorPipeline& operator=(const FloorPipeline&) = delete;

    // The slot to fill next, once the writer and the digest are done with it.
    FloorSlot& next() {
        if (threads_.empty()) return slots_[0];
        std::unique_lock lock(mutex_);
        slot_free_.wait(lock,
                        [this] { return handed_ - std::min(written_, digested_) < slots_.size(); });
        return slots_[handed_ % slots_.size()];
    }

    // Hands over the slot next() gave.
    void hand_over() {
        if (threads_.empty()) {
            FloorSlot& slot = slots_[0];
            if (!slot.pass) stages_.work(slot, 0);
            stages_.write(slot);
            stages_.digest(slot);
            return;
        }
        {
            std::lock_guard lock(mutex_);
            slots_[handed_ % slots_.size()].done = false;
            ++handed_;
        }
        work_ready_.notify_one();
    }

    // Waits until every slot handed over is written and digested; the threads end.
    void finish() {
        if (threads_.empty()) return;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        work_ready_.notify_all();
        slot_done_.notify_all();
        for (std::thread& thread : threads_) thread.join();
        threads_.clear();
    }

  private:
    void work(unsigned worker) {
        std::unique_lock lock(mutex_);
        for (;;) {
            work_ready_.wait(lock, [this] { return claimed_ < handed_ || stopping_; });
            if (claimed_ == handed_) return;
            FloorSlot& slot = slots_[claimed_++ % slots_.size()];
            lock.unlock();
            if (!slot.pass) stages_.work(slot, worker);
            lock.lock();
            slot.done = true;
            slot_done_.notify_all();
        }
    }

    // The writer's or the digest's loop: `count` is how many slots it has finished.
    void in_order(std::uint64_t& count, const std::function<void(const FloorSlot&)>& stage) {
        std::unique_lock lock(mutex_);
        for (;;) {
            slot_done_.wait(lock, [&] {
                return (count < handed_ && slots_[count % slots_.size()].done) ||
                       (stopping_ && count == handed_);
            });
            if (count == handed_) return;
            const FloorSlot& slot = slots_[count % slots_.size()];
            lock.unlock();
            stage(slot);
            lock.lock();
            ++count;
            slot_free_.notify_one();
        }
    }

    FloorStages stages_;
    std::vector<FloorSlot> slots_;
    // Guarded by mutex_ (with each slot's `done`); a slot belongs to the caller from next()
    // to hand_over(), then to one pool thread until it is done, then to the writer and the
    // digest until both have counted it.
    std::mutex mutex_;
    std::condition_variable work_ready_, slot_done_, slot_free_;
    std::uint64_t handed_ = 0, claimed_ = 0, written_ = 0, digested_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace is6cab::bench
