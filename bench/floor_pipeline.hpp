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
        refill_ = std::max<std::size_t>(1, slots_.size() / 4);
        if (threads < 2) return;
        for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this, i] { work(i); });
        threads_.emplace_back([this] { in_order(writer_, stages_.write); });
        threads_.emplace_back([this] { in_order(digest_, stages_.digest); });
    }
    ~FloorPipeline() { finish(); }
    FloorPipeline(const FloorPipeline&) = delete;
    FloorPipeline& operator=(const FloorPipeline&) = delete;

    // The slot to fill next, once the writer and the digest are done with it.
    FloorSlot& next() {
        if (threads_.empty()) return slots_[0];
        std::unique_lock lock(mutex_);
        if (in_use() == slots_.size()) {
            // Woken once a quarter of the ring is free, not for every slot: fewer switches
            // where the threads share few processors.
            producer_waiting_ = true;
            slot_free_.wait(lock, [this] { return in_use() + refill_ <= slots_.size(); });
            producer_waiting_ = false;
        }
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
        bool wake = false;
        {
            std::lock_guard lock(mutex_);
            slots_[handed_ % slots_.size()].done = false;
            ++handed_;
            wake = idle_workers_ > 0;
        }
        if (wake) work_ready_.notify_one();
    }

    // Waits until every slot handed over is written and digested; the threads end.
    void finish() {
        if (threads_.empty()) return;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        work_ready_.notify_all();
        writer_.wake.notify_all();
        digest_.wake.notify_all();
        for (std::thread& thread : threads_) thread.join();
        threads_.clear();
    }

  private:
    // One of the two threads that take the slots in order.
    struct InOrder {
        std::uint64_t count = 0;  // slots finished
        bool waiting = false;
        std::condition_variable wake;
    };

    // Slots handed over that the writer or the digest still needs.
    std::size_t in_use() const {
        return static_cast<std::size_t>(handed_ - std::min(writer_.count, digest_.count));
    }

    // Whether a waiting writer or digest has enough to do: a run of slots done from its next
    // one, or all there is when no more is coming for now.
    bool worth_waking(const InOrder& side) const {
        constexpr std::uint64_t RUN = 4;
        const std::uint64_t end = std::min(side.count + RUN, handed_);
        for (std::uint64_t s = side.count; s < end; ++s)
            if (!slots_[s % slots_.size()].done) return false;
        return end == side.count + RUN || stopping_ || producer_waiting_;
    }

    void work(unsigned worker) {
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idle_workers_;
            work_ready_.wait(lock, [this] { return claimed_ < handed_ || stopping_; });
            --idle_workers_;
            if (claimed_ == handed_) return;
            FloorSlot& slot = slots_[claimed_++ % slots_.size()];
            lock.unlock();
            if (!slot.pass) stages_.work(slot, worker);
            lock.lock();
            slot.done = true;
            for (InOrder* side : {&writer_, &digest_})
                if (side->waiting && worth_waking(*side)) side->wake.notify_one();
        }
    }

    // The writer's or the digest's loop.
    void in_order(InOrder& side, const std::function<void(const FloorSlot&)>& stage) {
        std::unique_lock lock(mutex_);
        for (;;) {
            const auto ready = [&] {
                return side.count < handed_ && slots_[side.count % slots_.size()].done;
            };
            if (!ready()) {
                side.waiting = true;
                side.wake.wait(lock, [&] {
                    return (ready() && worth_waking(side)) || (stopping_ && side.count == handed_);
                });
                side.waiting = false;
            }
            if (side.count == handed_) return;
            const FloorSlot& slot = slots_[side.count % slots_.size()];
            lock.unlock();
            stage(slot);
            lock.lock();
            ++side.count;
            if (producer_waiting_ && in_use() + refill_ <= slots_.size()) slot_free_.notify_one();
        }
    }

    FloorStages stages_;
    std::vector<FloorSlot> slots_;
    std::size_t refill_ = 1;
    // Guarded by mutex_ (with each slot's `done`); a slot belongs to the caller from next()
    // to hand_over(), then to one pool thread until it is done, then to the writer and the
    // digest until both have counted it.
    std::mutex mutex_;
    std::condition_variable work_ready_, slot_free_;
    std::uint64_t handed_ = 0, claimed_ = 0;
    std::size_t idle_workers_ = 0;
    bool producer_waiting_ = false;
    bool stopping_ = false;
    InOrder writer_, digest_;
    std::vector<std::thread> threads_;
};

}  // namespace is6cab::bench
