#include "stream/background_digest.hpp"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "base/diagnostics.hpp"

namespace is6cab {

BackgroundDigest::BackgroundDigest() {
    for (Block& block : blocks_) block.bytes = allocate_or_exit(BLOCK_SIZE);
    md5_init(digest_);
    if (std::thread::hardware_concurrency() < 2) return;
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

void BackgroundDigest::begin() {
    if (thread_.joinable()) {
        // A file left unfinished (it never is) must not share its blocks with this one.
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return queued_ == 0; });
    }
    md5_init(digest_);
    blocks_[filling_].used = 0;
    handed_over_ = false;
}

void BackgroundDigest::add(const std::uint8_t* bytes, std::size_t length) {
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

Md5Result BackgroundDigest::finish() {
    Block& last = blocks_[filling_];
    if (thread_.joinable() && handed_over_) {
        if (last.used > 0) hand_over();
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return queued_ == 0; });
    } else if (thread_.joinable()) {
        // The whole file is in one block: quicker digested here than handed over.
        md5_update(digest_, last.bytes.data(), last.used);
    }
    Md5Result result;
    md5_final(result, digest_);
    return result;
}

void BackgroundDigest::hand_over() {
    std::unique_lock lock(mutex_);
    ++queued_;
    filling_ = (filling_ + 1) % BLOCKS;
    handed_over_ = true;
    handed_.notify_one();
    // The next block to fill is free once fewer than all blocks wait.
    done_.wait(lock, [this] { return queued_ < BLOCKS; });
    blocks_[filling_].used = 0;
}

void BackgroundDigest::digest_blocks() {
    std::size_t next = 0;  // blocks are handed over in ring order
    std::unique_lock lock(mutex_);
    for (;;) {
        handed_.wait(lock, [this] { return queued_ > 0 || stopping_; });
        if (queued_ == 0) return;
        const Block& block = blocks_[next];
        lock.unlock();
        md5_update(digest_, block.bytes.data(), block.used);
        lock.lock();
        next = (next + 1) % BLOCKS;
        --queued_;
        done_.notify_one();
    }
}

}  // namespace is6cab
