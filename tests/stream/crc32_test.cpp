// The journal's checksums are the same whichever library the build takes them from: a journal
// left by one build is read by another.

#include "stream/crc32.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string_view>
#include <vector>

namespace is6cab {
namespace {

std::uint32_t zlib_crc(std::span<const std::uint8_t> bytes) {
    return static_cast<std::uint32_t>(
        crc32(crc32(0, nullptr, 0), bytes.data(), static_cast<uInt>(bytes.size())));
}

TEST(Crc32, IsZlibsCrc32) {
    constexpr std::string_view check = "123456789";
    EXPECT_EQ(crc32_of({reinterpret_cast<const std::uint8_t*>(check.data()), check.size()}),
              0xCBF43926u);
    EXPECT_EQ(crc32_of({}), 0u);
    std::vector<std::uint8_t> bytes(100003);
    std::uint32_t x = 12345;
    for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>((x = x * 1103515245 + 12345) >> 16);
    for (std::size_t size : {1, 7, 64, 1000, 65536, 100003}) {
        const std::span<const std::uint8_t> piece(bytes.data(), size);
        EXPECT_EQ(crc32_of(piece), zlib_crc(piece)) << size;
    }
}

}  // namespace
}  // namespace is6cab
