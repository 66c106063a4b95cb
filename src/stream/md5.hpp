#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The MD5 message digest of RFC 1321. The digest of a file's plain bytes is kept in its
// FileDescriptor.
namespace is6cab {

struct Md5Digest {
    std::array<std::uint32_t, 4> state{};
    std::uint64_t bit_count = 0;
    std::array<std::uint8_t, 64> block{};
};

using Md5Result = std::array<std::uint8_t, 16>;

void md5_init(Md5Digest& digest);
void md5_update(Md5Digest& digest, const std::uint8_t* bytes, std::size_t length);
// Writes the digest in RFC 1321's byte order, then clears the whole context.
void md5_final(Md5Result& result, Md5Digest& digest);

}  // namespace is6cab
