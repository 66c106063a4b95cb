#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace is6cab {

// True when the mask is absent or holds '*' or '?'.
bool has_wildcard(const std::optional<std::string>& mask);

// Matches the whole text against the mask: '?' is one character, '*' any run of
// characters (backslashes included), anything else itself with ASCII letters in any
// case. An absent mask matches every text.
bool match_mask(std::string_view text, const std::optional<std::string>& mask);

}  // namespace is6cab
