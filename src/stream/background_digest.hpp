#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "stream/md5.hpp"

// MD5 digests taken on a second thread while the caller goes on producing the bytes (reading
// and expanding a file's data): the two halves of the work run on two cores.
namespace is6cab {

// The caller hands over the bytes of one file after the other; the bytes are copied into
// a few fixed blocks that the digest thread works through in order. The other thread only
// digests: it never prints, allocates or fails. Without a second thread (a single core, or
// none to be had) the bytes are digested on the caller's thread.
class BackgroundDigest {
  public:
    BackgroundDigest();
    ~BackgroundDigest();
    BackgroundDigest(const BackgroundDigest&) = delete;
    BackgroundDigest& operator=(const BackgroundDigest&) = delete;

    // Starts the digest of the next file.
    void begin();
    void add(const std::uint8_t* bytes, std::size_t length);
    // Waits until every byte added since begin() is digested; the file's digest.
    Md5Result finish();

  private:
    // Small blocks keep the wait at a file's end short; a file that fits in one block is
    // digested on the caller's thread, without waking the other one.
    static constexpr std::size_t BLOCK_SIZE = 65536;
    static constexpr std::size_t BLOCKS = 4;

    struct Block {
        std::vector<std::uint8_t> bytes;
        std::size_t used = 0;
    };

    void hand_over();  // the block being filled goes to the digest thread
    void digest_blocks();

    // Who may touch what. "Caller" is the thread that calls the members; "digest thread"
    // is thread_. What mutex_ guards, either of them under the lock.

    // The digest thread's while any block is queued; the caller's when none is (begin and
    // finish wait for that) and whenever there is no digest thread.
    Md5Digest digest_;
    // blocks_[filling_] is the caller's; a block handed over is the digest thread's until it
    // lowers queued_ for it.
    std::array<Block, BLOCKS> blocks_;
    std::size_t filling_ = 0;   // caller only: the block the caller fills
    bool handed_over_ = false;  // caller only: whether the digest thread had bytes of this file

    std::mutex mutex_;
    std::condition_variable handed_;  // a block was handed over, or the end has come
    std::condition_variable done_;    // a block was digested
    std::size_t queued_ = 0;          // guarded: blocks handed over and not yet digested
    bool stopping_ = false;           // guarded
    std::thread thread_;              // caller only: started and joined by the caller
};

}  // namespace is6cab
