/*
 * Reads the leading number of a selection word by hand, then lets the character behind it decide
 * between index and mask.
 */
#include "select/file_index.hpp"

#include <cctype>
#include <limits>

namespace is6cab {

std::int64_t parse_file_index(const std::optional<std::string>& text) {
    if (!text) return -1;
    const std::string& s = *text;
    std::size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    std::size_t digits_at = i;
    std::int64_t value = 0;
    // A value at or above this limit falls back to it on the next digit, so neither the
    // multiplication nor the later negation can overflow.
    constexpr std::int64_t CAP = std::numeric_limits<std::int64_t>::max() / 10 - 10;
    for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i)
        value = value < CAP ? value * 10 + (s[i] - '0') : CAP;
    // Without digits the conversion stops at the word's first character.
    std::size_t stop = i == digits_at ? 0 : i;
    if (i == digits_at) value = 0;
    // "12abc" stops at 'a' and is a mask.
    if (stop < s.size() && s[stop] != ',' && s[stop] != '-') return -1;
    return negative ? -value : value;
}

}  // namespace is6cab
