#include "stream/background_digest.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "builder/cab_builder.hpp"

namespace is6cab {
namespace {

using testing::md5;
using testing::pseudo_random_bytes;

// One digest serves file after file, whatever their sizes and however their bytes come:
// empty, within one block, exactly at block ends, and over more blocks than it holds.
TEST(BackgroundDigest, EachFileGetsTheDigestOfItsOwnBytes) {
    BackgroundDigest digest;
    const std::size_t sizes[] = {0,      1,   65535, 65536, 65537,        4 * 65536,
                                 300001, 100, 32000, 0,     5 * 65536 + 7};
    const std::size_t pieces[] = {1, 31998, 32000, 65536, 262144};
    std::uint32_t seed = 1;
    for (std::size_t piece : pieces) {
        for (std::size_t size : sizes) {
            const std::vector<std::uint8_t> bytes = pseudo_random_bytes(size, seed++);
            digest.begin();
            for (std::size_t at = 0; at < size; at += piece)
                digest.add(bytes.data() + at, std::min(piece, size - at));
            EXPECT_EQ(digest.finish(), md5(bytes)) << size << " in pieces of " << piece;
        }
    }
}

// A file given up half way (the run ended) leaves nothing behind for the next one.
TEST(BackgroundDigest, FileLeftUnfinishedDoesNotLeakIntoTheNext) {
    BackgroundDigest digest;
    const std::vector<std::uint8_t> abandoned = pseudo_random_bytes(6 * 65536 + 3, 7);
    digest.begin();
    digest.add(abandoned.data(), abandoned.size());
    const std::vector<std::uint8_t> bytes = pseudo_random_bytes(70000, 8);
    digest.begin();
    digest.add(bytes.data(), bytes.size());
    EXPECT_EQ(digest.finish(), md5(bytes));
}

// Files whose digests are asked for only after later files were added, up to as many as the
// digest keeps, each get their own; one left unfinished in between takes nothing from them.
TEST(BackgroundDigest, DigestsAskedForLaterAreEachTheirFilesOwn) {
    BackgroundDigest digest;
    std::vector<std::vector<std::uint8_t>> files;
    std::vector<std::uint64_t> numbers;
    // With the one left unfinished, as many files as the digest keeps.
    for (std::uint32_t i = 0; i + 1 < BackgroundDigest::RESULTS; ++i) {
        files.push_back(pseudo_random_bytes(i % 5 == 0 ? 700000 : 1000 * i, 100 + i));
        numbers.push_back(digest.begin());
        digest.add(files.back().data(), files.back().size());
        digest.end();
        if (i == 10) {
            digest.begin();
            digest.add(files.back().data(), 5);
        }
    }
    for (std::size_t i = 0; i < files.size(); ++i)
        EXPECT_EQ(digest.result(numbers[i]), md5(files[i])) << "file " << i;
}

}  // namespace
}  // namespace is6cab
