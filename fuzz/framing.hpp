#pragma once

// How one fuzz input holds a whole cabinet set: the header file, then volumes 1, 2 and 3, each
// as a 4-byte little-endian length followed by that many bytes. A length that runs past the end
// of the input takes what is left; parts missing at the end are files that are not there, and
// bytes after the fourth part are ignored. Every byte string is a valid input, and a mutation
// inside one part leaves the other parts where they were.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace is6cab::fuzz {

inline constexpr std::size_t MAX_PARTS = 4;  // the header and three volumes
inline constexpr std::size_t LENGTH_SIZE = 4;

inline std::vector<std::span<const std::uint8_t>> split_parts(std::span<const std::uint8_t> input) {
    std::vector<std::span<const std::uint8_t>> parts;
    while (parts.size() < MAX_PARTS && input.size() >= LENGTH_SIZE) {
        std::uint64_t length = 0;
        for (std::size_t i = 0; i < LENGTH_SIZE; ++i) length |= std::uint64_t{input[i]} << (8 * i);
        input = input.subspan(LENGTH_SIZE);
        const std::size_t taken = length < input.size() ? length : input.size();
        parts.push_back(input.first(taken));
        input = input.subspan(taken);
    }
    return parts;
}

inline std::vector<std::uint8_t> join_parts(const std::vector<std::vector<std::uint8_t>>& parts) {
    std::vector<std::uint8_t> input;
    for (const auto& part : parts) {
        for (std::size_t i = 0; i < LENGTH_SIZE; ++i)
            input.push_back(static_cast<std::uint8_t>(part.size() >> (8 * i)));
        input.insert(input.end(), part.begin(), part.end());
    }
    return input;
}

}  // namespace is6cab::fuzz
