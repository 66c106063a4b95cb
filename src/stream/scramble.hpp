#pragma once

#include <cstdint>

// The byte transform of files stored plain with the scrambled flag. Each byte's transform
// depends on its position in the file's stored data, counted from 0 at the first byte;
// *position is that of buffer[0] and is advanced by length, so a file may be transformed
// in pieces of any size.
namespace is6cab {

void scramble(std::uint8_t* buffer, std::uint32_t length, std::uint64_t* position);
void unscramble(std::uint8_t* buffer, std::uint32_t length, std::uint64_t* position);

}  // namespace is6cab
