#pragma once

#include <cstdint>
#include <span>

#include "platform/file.hpp"

// File calls whose failure ends the run: a short read with exit code 3, a short write or
// a failed truncation with exit code 12, each with the system error number of the call.
namespace is6cab {

void read_exactly(File& file, std::uint64_t position, std::span<std::uint8_t> into);
void write_exactly(File& file, std::uint64_t position, std::span<const std::uint8_t> bytes);
std::uint64_t length_or_exit(File& file);
void truncate_or_exit(File& file, std::uint64_t length);

}  // namespace is6cab
