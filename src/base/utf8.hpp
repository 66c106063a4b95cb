#pragma once

#include <cstddef>
#include <string_view>

namespace is6cab {

// The length of the valid UTF-8 character that begins `text` at `at` (shortest form, no
// surrogate, at most U+10FFFF), or 0 when none begins there (an ASCII byte begins none of
// more than one byte, and gets 0 as well).
std::size_t utf8_length(std::string_view text, std::size_t at);

}  // namespace is6cab
