#include "stream/md5.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace is6cab {
namespace {

constexpr std::uint32_t rotate_left(std::uint32_t x, int n) {
    return x << n | x >> (32 - n);
}

// Per-round shift amounts and the sine table T[i] = floor(2^32 * |sin(i + 1)|).
constexpr int SHIFTS[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};
constexpr std::uint32_t SINES[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// The round function of step I's round, in forms with one operation fewer than RFC 1321's.
template <int I>
std::uint32_t mix(std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    if constexpr (I < 16)
        return d ^ (b & (c ^ d));  // (b & c) | (~b & d)
    else if constexpr (I < 32)
        return c ^ (d & (b ^ c));  // (b & d) | (c & ~d)
    else if constexpr (I < 48)
        return b ^ c ^ d;
    else
        return c ^ (b | ~d);
}

// The message word that step I takes.
constexpr int word_of(int i) {
    switch (i / 16) {
        case 0:
            return i;
        case 1:
            return (5 * i + 1) % 16;
        case 2:
            return (3 * i + 5) % 16;
        default:
            return (7 * i) % 16;
    }
}

// Step I: a := b + ((a + mix(b, c, d) + x[k] + T[I]) <<< s). The 64 steps are spelled
// out at compile time, each with its word, constant and shift fixed, so that no step
// chooses anything while it runs.
template <int I>
void step(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
          const std::uint32_t* x) {
    a = b + rotate_left(a + mix<I>(b, c, d) + SINES[I] + x[word_of(I)], SHIFTS[I / 16][I % 4]);
}

// Four steps from step I, the registers turning one place each time.
template <int I>
void four_steps(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c, std::uint32_t& d,
                const std::uint32_t* x) {
    step<I>(a, b, c, d, x);
    step<I + 1>(d, a, b, c, x);
    step<I + 2>(c, d, a, b, x);
    step<I + 3>(b, c, d, a, x);
}

template <std::size_t... GROUP>
void all_steps(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c, std::uint32_t& d,
               const std::uint32_t* x, std::index_sequence<GROUP...>) {
    (four_steps<4 * static_cast<int>(GROUP)>(a, b, c, d, x), ...);
}

void transform(std::array<std::uint32_t, 4>& state, const std::uint8_t* block) {
    std::uint32_t x[16];
    for (int i = 0; i < 16; ++i) {
        const std::uint8_t* p = block + 4 * i;
        x[i] = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
               static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    }
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    all_steps(a, b, c, d, x, std::make_index_sequence<16>{});
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

}  // namespace

void md5_init(Md5Digest& digest) {
    digest.state = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    digest.bit_count = 0;
    digest.block.fill(0);
}

void md5_update(Md5Digest& digest, const std::uint8_t* bytes, std::size_t length) {
    std::size_t used = static_cast<std::size_t>(digest.bit_count / 8 % 64);
    digest.bit_count += static_cast<std::uint64_t>(length) * 8;

    if (used > 0) {
        std::size_t take = std::min(length, 64 - used);
        std::memcpy(digest.block.data() + used, bytes, take);
        bytes += take;
        length -= take;
        used += take;
        if (used < 64) return;
        transform(digest.state, digest.block.data());
    }
    // Whole blocks straight from the caller's bytes, without copying them.
    for (; length >= 64; bytes += 64, length -= 64) transform(digest.state, bytes);
    if (length > 0) std::memcpy(digest.block.data(), bytes, length);
}

void md5_final(Md5Result& result, Md5Digest& digest) {
    std::uint8_t length_bytes[8];
    for (int i = 0; i < 8; ++i)
        length_bytes[i] = static_cast<std::uint8_t>(digest.bit_count >> (8 * i));

    // Pad with 0x80 and zeros to 56 bytes mod 64, then the bit count before padding.
    static constexpr std::uint8_t PADDING[64] = {0x80};
    std::size_t used = static_cast<std::size_t>(digest.bit_count / 8 % 64);
    std::size_t pad = used < 56 ? 56 - used : 120 - used;
    md5_update(digest, PADDING, pad);
    md5_update(digest, length_bytes, 8);

    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            result[4 * i + j] = static_cast<std::uint8_t>(digest.state[i] >> (8 * j));
    digest = Md5Digest{};
}

}  // namespace is6cab
