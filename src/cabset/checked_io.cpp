/*
 * Compares what each file call achieved with what was asked and ends the run on a shortfall, so
 * callers need no checks of their own. The error number is taken right after the failed call,
 * while it still belongs to it.
 */
#include "cabset/checked_io.hpp"

#include "base/diagnostics.hpp"

namespace is6cab {

void read_exactly(File& file, std::uint64_t position, std::span<std::uint8_t> into) {
    if (file.read_at(position, into.data(), into.size()) != into.size())
        fatal_read(file.last_error());
}

void write_exactly(File& file, std::uint64_t position, std::span<const std::uint8_t> bytes) {
    if (file.write_at(position, bytes.data(), bytes.size()) != bytes.size())
        fatal_write(file.last_error());
}

std::uint64_t length_or_exit(File& file) {
    auto length = file.length();
    if (!length) fatal_read(file.last_error());
    return *length;
}

void truncate_or_exit(File& file, std::uint64_t length) {
    if (!file.truncate(length)) fatal_write(file.last_error());
}

}  // namespace is6cab
