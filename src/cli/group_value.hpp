#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace is6cab {

// Leading white space and one sign are skipped, then base-10 digits are read; the text
// is a number only when it ends right after the digits. An empty or blank text is 0.
// Numbers beyond the signed 32-bit range are clamped to it.
std::optional<std::int32_t> parse_group_value(const std::string& text);

}  // namespace is6cab
