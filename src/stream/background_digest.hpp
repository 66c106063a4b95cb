#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "stream/md5.hpp"

// MD5 digests taken on a second thread while the caller goes on producing the bytes (reading
// and expanding a file's data, and the files after it): the two halves of the work run on
// two cores, and the caller need not wait at the end of each file.
namespace is6cab {

// The caller hands over the bytes of one file after the other; the bytes are copied into a
// ring of fixed blocks that the digest thread works through in order, finishing each file's
// digest where its last block ends. The other thread only digests: it never prints,
// allocates or fails. Without a second thread (a run given one thread, a single processor to
// run on, or no thread to be had) the bytes are digested on the caller's thread as they come.
class BackgroundDigest {
  public:
    // How many files may have ended with their digests not yet asked for.
    static constexpr std::size_t RESULTS = 64;

    BackgroundDigest();
    ~BackgroundDigest();
    BackgroundDigest(const BackgroundDigest&) = delete;
    BackgroundDigest& operator=(const BackgroundDigest&) = delete;

    // Starts the digest of the next file (a file still open is dropped): its number.
    std::uint64_t begin();
    void add(const std::uint8_t* bytes, std::size_t length);
    // The file's bytes are all added: its digest is finished on the other thread, while the
    // caller goes on.
    void end();
    // Waits for the digest of the file `number`, which has ended, and was begun no more than
    // RESULTS files before the newest one that has.
    Md5Result result(std::uint64_t number);
    // end, then result of the file.
    Md5Result finish();
    // Whether the digest of the file `number`, which has ended, is finished: never waits.
    bool finished(std::uint64_t number);
    // Called on the caller's thread after each add (empty: nothing), so that what waits for
    // a digest can be shown as soon as it is finished while the next file's bytes come.
    void after_each_add(std::function<void()> call) { after_add_ = std::move(call); }

  private:
    // Blocks large enough that handing one over costs little against digesting it, and
    // enough of them for the caller to run ahead; a file's last block goes over part full.
    static constexpr std::size_t BLOCK_SIZE = 262144;
    static constexpr std::size_t BLOCKS = 16;

    struct Block {
        std::vector<std::uint8_t> bytes;
        std::size_t used = 0;
        bool ends_file = false;  // the digest of `file` is finished after this block
        std::uint64_t file = 0;
    };

    void take(const std::uint8_t* bytes, std::size_t length);  // add, without the call after
    void hand_over();  // the block being filled goes to the digest thread
    void digest_blocks();
    void finish_file(Md5Digest& digest, std::uint64_t file);

    // Who may touch what. "Caller" is the thread that calls the members; "digest thread"
    // is thread_. What mutex_ guards, either of them under the lock.

    // The digest thread's; the caller's whenever there is no digest thread.
    Md5Digest digest_;
    // blocks_[filling_] is the caller's; a block handed over is the digest thread's until it
    // lowers queued_ for it.
    std::array<Block, BLOCKS> blocks_;
    std::size_t filling_ = 0;          // caller only: the block the caller fills
    std::uint64_t next_file_ = 0;      // caller only: the number begin gives next
    bool open_ = false;                // caller only: a file is begun and not ended
    std::function<void()> after_add_;  // caller only

    std::mutex mutex_;
    std::condition_variable handed_;            // a block was handed over, or the end has come
    std::condition_variable done_;              // a block was digested
    std::size_t queued_ = 0;                    // guarded: blocks handed over and not yet digested
    std::uint64_t files_done_ = 0;              // guarded: files whose digests are finished
    std::array<Md5Result, RESULTS> results_{};  // guarded: file n's at n % RESULTS
    bool stopping_ = false;                     // guarded
    std::thread thread_;                        // caller only: started and joined by the caller
};

}  // namespace is6cab
