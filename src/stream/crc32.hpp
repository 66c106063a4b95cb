#pragma once

#include <cstdint>
#include <span>

namespace is6cab {

// The CRC-32 of zlib's crc32 (the one of gzip and PNG) of `bytes`. Where the build has
// libdeflate its CRC-32 gives the same value several times faster, which counts for the
// journal of an edit that moves a large part of a volume.
std::uint32_t crc32_of(std::span<const std::uint8_t> bytes);

}  // namespace is6cab
