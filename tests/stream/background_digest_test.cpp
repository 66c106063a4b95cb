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

}  // namespace
}  // namespace is6cab
