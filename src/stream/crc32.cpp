#include "stream/crc32.hpp"

#ifdef IS6CAB_WITH_LIBDEFLATE
#include <libdeflate.h>
#else
#include <zlib.h>

#include <algorithm>
#endif

namespace is6cab {

std::uint32_t crc32_of(std::span<const std::uint8_t> bytes) {
#ifdef IS6CAB_WITH_LIBDEFLATE
    return libdeflate_crc32(0, bytes.data(), bytes.size());
#else
    // zlib takes the length in 32 bits: a larger span goes in pieces.
    uLong crc = crc32(0, nullptr, 0);
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t piece = std::min<std::size_t>(bytes.size() - at, 1u << 30);
        crc = crc32(crc, bytes.data() + at, static_cast<uInt>(piece));
        at += piece;
    }
    return static_cast<std::uint32_t>(crc);
#endif
}

}  // namespace is6cab
