#pragma once

#include <algorithm>
#include <cstdint>

#include "cabset/file_descriptor.hpp"

namespace is6cab {

// Whether the entry's plain bytes are to be held to its md5. A digest of 16 zero bytes means
// that none was recorded; an entry of size 0 (as a zeroed file keeps its old digest) has no
// data that a digest could describe.
inline bool has_digest(const FileDescriptor& file) {
    return file.expanded_size != 0 &&
           std::any_of(file.md5.begin(), file.md5.end(), [](std::uint8_t b) { return b != 0; });
}

}  // namespace is6cab
