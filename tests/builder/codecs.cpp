// The stored forms of file data (ZData chunks, the scramble transform) and the MD5 digest,
// written here from scratch so the tests stay independent of the code they test.

#include <zlib.h>

#include <stdexcept>

#include "builder/cab_builder.hpp"

namespace is6cab::testing {

// Compresses data in one deflate call and returns the bare stream. The negative window bits, -15,
// select raw deflate with a 32 KB window and no zlib header or checksum, so raw_inflate must be
// set up with the same value.
std::vector<std::uint8_t> raw_deflate(const std::vector<std::uint8_t>& data, int level) {
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    // deflateBound gives an upper limit for this stream's settings, so one Z_FINISH call has room
    // to end the stream; it must follow deflateInit2, whose settings it uses.
    std::vector<std::uint8_t> out(deflateBound(&z, static_cast<uLong>(data.size())) + 16);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, Z_FINISH);
    // total_out is read and the stream freed before rc is tested, so the throw below does not leak
    // zlib's state.
    out.resize(z.total_out);
    deflateEnd(&z);
    if (rc != Z_STREAM_END) throw std::runtime_error("deflate did not finish");
    return out;
}

// Inverse of raw_deflate. It yields a value only if the input is exactly one complete stream:
// empty, cut short, damaged or followed by extra bytes, it gives nullopt.
std::optional<std::vector<std::uint8_t>> raw_inflate(std::span<const std::uint8_t> deflated) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return std::nullopt;
    std::vector<std::uint8_t> plain;
    std::vector<std::uint8_t> out(65536);
    z.next_in = const_cast<Bytef*>(deflated.data());
    z.avail_in = static_cast<uInt>(deflated.size());
    int rc = Z_OK;
    // Each pass refills the same 64 KB buffer and appends what inflate produced. Input that runs
    // out early ends the loop too, because inflate then makes no progress and returns Z_BUF_ERROR
    // instead of Z_OK.
    while (rc == Z_OK) {
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        rc = inflate(&z, Z_NO_FLUSH);
        plain.insert(plain.end(), out.data(), out.data() + (out.size() - z.avail_out));
    }
    // Z_STREAM_END alone would accept bytes after the end of the stream, so the unread input must
    // be zero as well.
    const bool whole = rc == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    if (!whole) return std::nullopt;
    return plain;
}

// Cuts data into blocks, deflates each as a stream of its own and puts a two-byte little-endian
// length before it. Ten bytes with block size 4 become three chunks holding 4, 4 and 2 plain
// bytes. Empty data gives no chunks at all.
std::vector<std::uint8_t> zdata_compress(const std::vector<std::uint8_t>& data,
                                         std::size_t block_size, int level) {
    if (block_size == 0) throw std::invalid_argument("block size 0");
    std::vector<std::uint8_t> out;
    for (std::size_t pos = 0; pos < data.size(); pos += block_size) {
        const auto end =
            data.begin() + static_cast<std::ptrdiff_t>(std::min(data.size(), pos + block_size));
        const auto chunk = raw_deflate(
            std::vector<std::uint8_t>(data.begin() + static_cast<std::ptrdiff_t>(pos), end), level);
        // The length prefix has 16 bits, and data that does not compress can come out longer than
        // it went in, so a large block size can reach this limit.
        if (chunk.size() > 0xFFFF) throw std::invalid_argument("chunk longer than 65535 bytes");
        out.push_back(static_cast<std::uint8_t>(chunk.size()));
        out.push_back(static_cast<std::uint8_t>(chunk.size() >> 8));
        out.insert(out.end(), chunk.begin(), chunk.end());
    }
    return out;
}

// Adds a position-dependent offset to each byte, rotates the sum left by two bits and flips bits
// with 0xD5. The length is unchanged. Pass the position of data[0] in the whole stream: pieces
// scrambled with their own positions then join into the same bytes as one call.
std::vector<std::uint8_t> scramble(const std::vector<std::uint8_t>& data, std::uint64_t position) {
    std::vector<std::uint8_t> out(data.size());
    for (std::size_t i = 0; i < data.size(); ++i) {
        // The offset runs from 0 to 70 and starts again, and the sum wraps at 256. Byte 0x41 at
        // position 0 stays 0x41, rotates to 0x05 and gives 0xD0; at position 70 it becomes 0x87,
        // then 0x1E, then 0xCB; at position 71 it gives 0xD0 again.
        const auto t = static_cast<std::uint8_t>(data[i] + (position + i) % 71);
        out[i] = static_cast<std::uint8_t>(((t << 2) | (t >> 6)) ^ 0xD5);
    }
    return out;
}

namespace {

// n must lie between 1 and 31, since 0 would shift right by the full 32 bits, which is undefined.
// The MD5 shifts run from 4 to 23.
std::uint32_t rotl(std::uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

// Mixes the 64 bytes at p into state. Blocks must be passed in order, as each starts from the
// state the one before it left.
void md5_block(std::uint32_t state[4], const std::uint8_t* p) {
    static constexpr std::uint32_t K[64] = {
        0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613,
        0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193,
        0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d,
        0x02441453, 0xd8a1e681, 0xe7d3fbc8, 0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed,
        0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122,
        0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa,
        0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665, 0xf4292244,
        0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
        0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb,
        0xeb86d391};
    // The row is the round, i / 16, and the column is the step within a group of four, i % 4.
    static constexpr int S[4][4] = {
        {7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};
    std::uint32_t m[16];
    // Words are read as little-endian on any host. The top byte is made unsigned first, because
    // shifting a promoted int of 0x80 or more by 24 would reach the sign bit.
    for (int i = 0; i < 16; ++i)
        m[i] =
            p[4 * i] | p[4 * i + 1] << 8 | p[4 * i + 2] << 16 | std::uint32_t{p[4 * i + 3]} << 24;
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        // f is the round's mixing function and g the message word it takes. Each round visits all
        // 16 words in another order: step 16 takes word 1, step 17 word 6, step 32 word 5 and step
        // 49 word 7.
        std::uint32_t f;
        int g;
        switch (i / 16) {
            case 0:
                f = (b & c) | (~b & d);
                g = i;
                break;
            case 1:
                f = (d & b) | (~d & c);
                g = (5 * i + 1) % 16;
                break;
            case 2:
                f = b ^ c ^ d;
                g = (3 * i + 5) % 16;
                break;
            default:
                f = c ^ (b | ~d);
                g = (7 * i) % 16;
                break;
        }
        // Computed before the registers move, since it needs the old a and b. The moves below then
        // run from d back to b, so that none overwrites a value still to be copied.
        const std::uint32_t next = b + rotl(a + f + K[i] + m[g], S[i / 16][i % 4]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

}  // namespace

std::array<std::uint8_t, 16> md5(const std::vector<std::uint8_t>& data) {
    std::uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    std::vector<std::uint8_t> padded = data;
    // One 0x80 byte, then zeros up to 56 modulo 64, leaves 8 bytes for the length. 55 bytes of
    // data fit one block; 56 bytes need a second, for 128 in all.
    padded.push_back(0x80);
    while (padded.size() % 64 != 56) padded.push_back(0);
    // Counts the bits of the original data, not of the padded copy, and is stored low byte first.
    const std::uint64_t bits = std::uint64_t{data.size()} * 8;
    for (int i = 0; i < 8; ++i) padded.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    for (std::size_t pos = 0; pos < padded.size(); pos += 64) md5_block(state, &padded[pos]);
    std::array<std::uint8_t, 16> digest{};
    for (int i = 0; i < 16; ++i)
        digest[i] = static_cast<std::uint8_t>(state[i / 4] >> (8 * (i % 4)));
    return digest;
}

std::vector<std::uint8_t> text_bytes(std::string_view text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// The same seed gives the same bytes on every run, and a shorter result is a prefix of a longer
// one.
std::vector<std::uint8_t> pseudo_random_bytes(std::size_t n, std::uint32_t seed) {
    // xorshift32; a zero state would stay zero.
    std::uint32_t x = seed ? seed : 0x9E3779B9u;
    std::vector<std::uint8_t> out(n);
    for (auto& b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    return out;
}

FileSpec text_file(std::string name, std::string_view text, Storage storage,
                   std::uint16_t directory) {
    return FileSpec{.name = std::move(name),
                    .directory = directory,
                    .data = text_bytes(text),
                    .storage = storage};
}

}  // namespace is6cab::testing
