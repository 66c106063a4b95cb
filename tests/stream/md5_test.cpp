/*
 * Checks MD5 digests against fixed values while the message arrives in pieces of different sizes.
 * A digest goes through md5_init, md5_update and md5_final in that order, and the result is turned
 * into lowercase hex so that it compares with the text in the tables. The last test looks at the
 * context itself once md5_final is done with it.
 */
#include "stream/md5.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace is6cab {
namespace {

std::string hex(const Md5Result& result) {
    std::string text;
    // Two hex digits and the terminating zero that snprintf writes.
    char digits[3];
    for (std::uint8_t b : result) {
        std::snprintf(digits, sizeof digits, "%02x", b);
        text += digits;
    }
    return text;
}

// Feeds `message` in pieces of `piece` bytes.
std::string md5_of(const std::string& message, std::size_t piece) {
    Md5Digest digest;
    md5_init(digest);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(message.data());
    // An empty message makes no update call, so its digest comes from the padding alone. `piece`
    // must not be 0, or `at` would never advance.
    for (std::size_t at = 0; at < message.size(); at += piece)
        md5_update(digest, bytes + at, std::min(piece, message.size() - at));
    Md5Result result;
    md5_final(result, digest);
    return hex(result);
}

struct Vector {
    const char* message;
    const char* digest;
};

// The test suite of RFC 1321, appendix A.5.
constexpr Vector RFC_1321_SUITE[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(Md5, Rfc1321SuiteInAnyPieces) {
    for (const Vector& v : RFC_1321_SUITE) {
        SCOPED_TRACE(v.message);
        // Pieces of 1, 3 and 64 bytes cross the 64-byte blocks differently from one call.
        for (std::size_t piece :
             {std::size_t{1000}, std::size_t{1}, std::size_t{3}, std::size_t{64}})
            EXPECT_EQ(md5_of(v.message, piece), v.digest) << "pieces of " << piece;
    }
}

TEST(Md5, PaddingAroundTheBlockBoundary) {
    // Around 56 bytes the bit count moves into a block of its own; around 64 a full block
    // is taken straight from the input.
    const Vector cases[] = {
        {"55", "c932e1b1a97de537d13e0dddd96da42b"}, {"56", "266ea7b18061f04ebe140d63ce648567"},
        {"63", "7b7cb022759a9f373ef24bf92c05204f"}, {"64", "40bfc24c764552cb38083a62855664aa"},
        {"65", "4f8d62f3cf50e436dfe277c67b321fbc"}, {"119", "4e20e3261348598d351ffb929cec1624"},
        {"120", "c976bc0861b17fcb68af3c74b7e12f7a"}};
    for (const Vector& c : cases) {
        // Here `message` holds a length in decimal, not the text to hash. Padding needs at least
        // one byte and the bit count eight: 55 + 9 = 64 fills one block exactly, while 56 spills
        // into a second. 119 and 120 do the same one block later.
        std::string message(std::stoul(c.message), 'q');
        EXPECT_EQ(md5_of(message, message.size() + 1), c.digest) << c.message << " bytes";
        EXPECT_EQ(md5_of(message, 7), c.digest) << c.message << " bytes in sevens";
    }
}

TEST(Md5, FinalClearsTheContext) {
    Md5Digest digest;
    md5_init(digest);
    md5_update(digest, reinterpret_cast<const std::uint8_t*>("abc"), 3);
    Md5Result result;
    md5_final(result, digest);
    // All zeros is not MD5's starting state, so the context needs md5_init before it can digest
    // again.
    EXPECT_EQ(digest.state, (std::array<std::uint32_t, 4>{}));
    EXPECT_EQ(digest.bit_count, 0u);
    EXPECT_EQ(digest.block, (std::array<std::uint8_t, 64>{}));
}

}  // namespace
}  // namespace is6cab
