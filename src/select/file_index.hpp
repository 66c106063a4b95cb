#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace is6cab {

// The index a selection word names, or -1 when it is a mask. The word is read as a
// signed decimal number after optional white space and one sign; it is an index only
// when the number ends the word or is followed by ',' or '-' (12,14 and 12-20 name
// file 12). A word without digits that begins with ',' or '-' names index 0.
std::int64_t parse_file_index(const std::optional<std::string>& text);

}  // namespace is6cab
