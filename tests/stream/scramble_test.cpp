/*
 * Checks the byte transform that hides stored data and its inverse. Both work in place and depend
 * on a running position that the caller owns: a call starts from it and moves it on by the bytes
 * handled. The tests compare a known example, a second writing of the formula, and data cut into
 * pieces against data done in one call.
 */
#include "stream/scramble.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

namespace is6cab {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(Scramble, AbcExample) {
    Bytes bytes{'a', 'b', 'c'};
    std::uint64_t position = 0;
    scramble(bytes.data(), 3, &position);
    // 'a' at position 0: 0x61 + 0, rotated left by 2, is 0x85, and 0x85 ^ 0xD5 is 0x50. 'b' at
    // position 1: 0x62 + 1 = 0x63 becomes 0x8D, then 0x58.
    EXPECT_EQ(bytes, (Bytes{0x50, 0x58, 0x40}));
    EXPECT_EQ(position, 3u);
    position = 0;
    unscramble(bytes.data(), 3, &position);
    EXPECT_EQ(bytes, (Bytes{'a', 'b', 'c'}));
}

TEST(Scramble, FollowsTheFormulaAtEveryPositionOfThePeriod) {
    // Every byte value at positions across two periods of 71, checked against the
    // transform written out byte by byte.
    for (std::uint64_t start : {std::uint64_t{0}, std::uint64_t{70}, std::uint64_t{5000000071}}) {
        Bytes bytes(256 * 3);
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
        Bytes plain = bytes;
        std::uint64_t position = start;
        scramble(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &position);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            // The casts keep the sum and the rotation to 8 bits. From start 70 the first byte adds
            // 70 and the next adds 0. Start 5000000071 adds 15; a position cut to 32 bits would
            // add 6.
            std::uint8_t t = static_cast<std::uint8_t>(plain[i] + (start + i) % 71);
            t = static_cast<std::uint8_t>(t << 2 | t >> 6);
            ASSERT_EQ(bytes[i], t ^ 0xD5) << "position " << start + i;
        }
        position = start;
        unscramble(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &position);
        EXPECT_EQ(bytes, plain);
    }
}

TEST(Scramble, PiecesContinueThePosition) {
    std::mt19937 random(11);
    Bytes stored(300000);
    for (auto& b : stored) b = static_cast<std::uint8_t>(random());
    for (auto transform : {scramble, unscramble}) {
        Bytes whole = stored;
        std::uint64_t position = 0;
        transform(whole.data(), static_cast<std::uint32_t>(whole.size()), &position);

        // Pieces of 262144 (the extraction buffer) and of odd sizes that cut the period.
        for (std::size_t piece : {std::size_t{262144}, std::size_t{1}, std::size_t{70},
                                  std::size_t{72}, std::size_t{4099}}) {
            Bytes pieces = stored;
            position = 0;
            for (std::size_t at = 0; at < pieces.size(); at += piece) {
                // The last piece is usually shorter. With 262144 the second piece holds 37856
                // bytes and starts at 262144 % 71 = 12, inside a period.
                auto n = static_cast<std::uint32_t>(std::min(piece, pieces.size() - at));
                transform(pieces.data() + at, n, &position);
            }
            EXPECT_EQ(position, stored.size());
            EXPECT_EQ(pieces, whole) << "pieces of " << piece;
        }
    }
}

}  // namespace
}  // namespace is6cab
