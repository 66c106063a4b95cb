/*
 * Holds the two accessors that work on runs of bytes, a NUL-ended string and a block copy.
 */
#include "cabset/bytes.hpp"

#include <algorithm>
#include <cstring>

namespace is6cab {

std::string ByteReader::c_string(std::uint64_t offset) const {
    if (offset >= bytes_.size()) throw DamagedSet("string outside its block");
    const auto* start = bytes_.data() + offset;
    const auto* end = bytes_.data() + bytes_.size();
    const auto* nul = std::find(start, end, std::uint8_t{0});
    if (nul == end) throw DamagedSet("string without its NUL");
    return std::string(reinterpret_cast<const char*>(start), static_cast<std::size_t>(nul - start));
}

void ByteWriter::bytes(std::uint64_t offset, std::span<const std::uint8_t> data) {
    // An empty span may carry a null pointer, which memcpy must not be given even for zero bytes.
    if (data.empty()) return;
    std::memcpy(at(offset, data.size()), data.data(), data.size());
}

}  // namespace is6cab
