/*
 * Transforms bytes in place: adds an offset that is the position modulo 71, rotates left by 2 bits
 * and XORs with a mask. unscramble undoes these steps in reverse order. Both start from *position
 * and advance it, so the pieces of one file must share one position variable.
 */
#include "stream/scramble.hpp"

namespace is6cab {
namespace {

constexpr std::uint32_t PERIOD = 71;
constexpr std::uint8_t MASK = 0xD5;

constexpr std::uint8_t rotate_left_2(std::uint8_t b) {
    return static_cast<std::uint8_t>(b << 2 | b >> 6);
}
constexpr std::uint8_t rotate_right_2(std::uint8_t b) {
    return static_cast<std::uint8_t>(b >> 2 | b << 6);
}

}  // namespace

void scramble(std::uint8_t* buffer, std::uint32_t length, std::uint64_t* position) {
    // The offset runs through 0..70; counting it avoids a division per byte.
    std::uint32_t offset = static_cast<std::uint32_t>(*position % PERIOD);
    for (std::uint32_t i = 0; i < length; ++i) {
        // At position 1 the byte 0x41 becomes 0x42, rotates to 0x09 and ends as 0xDC; a sum past
        // 255 wraps.
        buffer[i] = rotate_left_2(static_cast<std::uint8_t>(buffer[i] + offset)) ^ MASK;
        if (++offset == PERIOD) offset = 0;
    }
    *position += length;
}

void unscramble(std::uint8_t* buffer, std::uint32_t length, std::uint64_t* position) {
    std::uint32_t offset = static_cast<std::uint32_t>(*position % PERIOD);
    for (std::uint32_t i = 0; i < length; ++i) {
        // At position 1, 0xDC goes back through 0x09 and 0x42 to 0x41.
        buffer[i] = static_cast<std::uint8_t>(rotate_right_2(buffer[i] ^ MASK) - offset);
        if (++offset == PERIOD) offset = 0;
    }
    *position += length;
}

}  // namespace is6cab
