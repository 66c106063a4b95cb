#pragma once

#include <cstdint>

// The shape of a file's stored data when it is compressed: chunks, each a 16-bit
// little-endian length and an independent raw deflate stream of one block of plain bytes.
namespace is6cab {

inline constexpr std::uint32_t CHUNK_LENGTH_FIELD_SIZE = 2;
// The most deflate bytes a length can describe.
inline constexpr std::uint32_t MAX_CHUNK_DATA = 0xFFFF;
// Plain bytes a chunk is made from; stored bytes are read in pieces of this size at most.
inline constexpr std::uint32_t CHUNK_BLOCK_SIZE = 32000;
// Deflate bytes a made chunk may hold after its length field, and plain bytes written at
// a time when a chunk is expanded: a block less the length field.
inline constexpr std::uint32_t CHUNK_ROOM = CHUNK_BLOCK_SIZE - CHUNK_LENGTH_FIELD_SIZE;

}  // namespace is6cab
