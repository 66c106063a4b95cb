#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace is6cab {

// True when the mask is absent or holds '*' or '?'.
bool has_wildcard(const std::optional<std::string>& mask);

// Matches the whole text against the mask: '?' is one character, '*' any run of
// characters (backslashes included), anything else itself with ASCII letters in any
// case. An absent mask matches every text. A character is a byte, or with `utf8` (names
// decoded from a code page, and what the user typed) a character of UTF-8: a first byte with
// the continuation bytes behind it.
bool match_mask(std::string_view text, const std::optional<std::string>& mask, bool utf8 = false);

}  // namespace is6cab
