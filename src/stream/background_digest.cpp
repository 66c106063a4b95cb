/*
 * Takes MD5 digests of files one after the other, on a second thread where there is one. take
 * copies bytes into the block being filled, hand_over queues it, and digest_blocks works through
 * the ring in the same order until finish_file stores a result for the caller to fetch. Without
 * the thread, take and end digest in place. The lock covers the counters and results, not the
 * blocks' bytes, which belong to one thread at a time.
 */
#include "stream/background_digest.hpp"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "base/diagnostics.hpp"
#include "platform/processors.hpp"

namespace is6cab {

BackgroundDigest::BackgroundDigest() {
    md5_init(digest_);
    // A run given one thread, or one with a single processor to run on, digests on its own.
    if (data_thread_count() < 2) return;
    // Done before the thread starts, as it reads the blocks without the lock.
    for (Block& block : blocks_) block.bytes = allocate_or_exit(BLOCK_SIZE);
    try {
        thread_ = std::thread([this] { digest_blocks(); });
    } catch (const std::system_error&) {
        // No second thread: the caller's thread digests.
    }
}

BackgroundDigest::~BackgroundDigest() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    handed_.notify_one();
    thread_.join();
}

void BackgroundDigest::finish_file(Md5Digest& digest, std::uint64_t file) {
    Md5Result result;
    md5_final(result, digest);
    md5_init(digest);
    std::lock_guard lock(mutex_);
    // File 64 takes the place of file 0, so a result must be fetched before then.
    results_[file % RESULTS] = result;
    files_done_ = file + 1;
}

std::uint64_t BackgroundDigest::begin() {
    // Ending the dropped file still counts it in files_done_, which keeps the file numbers in
    // step.
    if (open_) end();  // given up half way: its digest is never asked for
    open_ = true;
    return next_file_++;
}

void BackgroundDigest::add(const std::uint8_t* bytes, std::size_t length) {
    take(bytes, length);
    if (after_add_) after_add_();
}

void BackgroundDigest::take(const std::uint8_t* bytes, std::size_t length) {
    if (!thread_.joinable()) {
        md5_update(digest_, bytes, length);
        return;
    }
    while (length > 0) {
        Block& block = blocks_[filling_];
        const std::size_t take = std::min(length, BLOCK_SIZE - block.used);
        std::memcpy(block.bytes.data() + block.used, bytes, take);
        block.used += take;
        bytes += take;
        length -= take;
        if (block.used == BLOCK_SIZE) hand_over();
    }
}

void BackgroundDigest::end() {
    open_ = false;
    const std::uint64_t file = next_file_ - 1;
    if (!thread_.joinable()) {
        finish_file(digest_, file);
        return;
    }
    Block& block = blocks_[filling_];
    block.ends_file = true;
    block.file = file;
    // Goes over even with no bytes in it, since ends_file is what finishes the digest.
    hand_over();
}

Md5Result BackgroundDigest::result(std::uint64_t number) {
    std::unique_lock lock(mutex_);
    // Would wait forever for a file that was never ended.
    done_.wait(lock, [&] { return files_done_ > number; });
    return results_[number % RESULTS];
}

bool BackgroundDigest::finished(std::uint64_t number) {
    std::lock_guard lock(mutex_);
    return files_done_ > number;
}

Md5Result BackgroundDigest::finish() {
    const std::uint64_t file = next_file_ - 1;
    end();
    return result(file);
}

void BackgroundDigest::hand_over() {
    std::unique_lock lock(mutex_);
    ++queued_;
    filling_ = (filling_ + 1) % BLOCKS;
    handed_.notify_one();
    // The next block to fill is free once fewer than all blocks wait.
    done_.wait(lock, [this] { return queued_ < BLOCKS; });
    blocks_[filling_].used = 0;
    blocks_[filling_].ends_file = false;
}

void BackgroundDigest::digest_blocks() {
    std::size_t next = 0;  // blocks are handed over in ring order
    std::unique_lock lock(mutex_);
    for (;;) {
        handed_.wait(lock, [this] { return queued_ > 0 || stopping_; });
        // Stops only once the queue is empty, so blocks handed over before the stop are still
        // digested.
        if (queued_ == 0) return;
        const Block& block = blocks_[next];
        // Lets the caller fill other blocks meanwhile, and finish_file takes the same lock itself.
        // This block stays untouched because queued_ still counts it.
        lock.unlock();
        md5_update(digest_, block.bytes.data(), block.used);
        if (block.ends_file) finish_file(digest_, block.file);
        lock.lock();
        next = (next + 1) % BLOCKS;
        --queued_;
        done_.notify_all();
    }
}

}  // namespace is6cab
