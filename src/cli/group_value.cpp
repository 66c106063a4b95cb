/*
 * Turns the text of a -g option into a number, or returns nothing so that the caller can take it
 * as a name.
 */
#include "cli/group_value.hpp"

#include <cctype>
#include <limits>

namespace is6cab {

std::optional<std::int32_t> parse_group_value(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i == text.size()) return 0;
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
    std::size_t digits_start = i;
    std::int64_t value = 0;
    constexpr std::int64_t LIMIT = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        // Once value reaches 2^31 it stops growing, so it cannot overflow, but the digits are
        // still consumed: 99999999999 stays at 9999999999 and is clamped to 2147483647.
        if (value < LIMIT) value = value * 10 + (text[i] - '0');
    }
    // A sign alone or trailing text, as in 12a, is no number.
    if (i == digits_start || i != text.size()) return std::nullopt;
    if (negative) value = -value;
    if (value > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (value < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

}  // namespace is6cab
