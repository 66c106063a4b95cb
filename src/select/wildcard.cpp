#include "select/wildcard.hpp"

#include "cabset/names.hpp"

namespace is6cab {

bool has_wildcard(const std::optional<std::string>& mask) {
    return !mask || mask->find_first_of("*?") != std::string::npos;
}

namespace {

// Where the character at `at` ends: a byte, or in UTF-8 a first byte and up to three
// continuation bytes behind it.
std::size_t character_end(std::string_view text, std::size_t at, bool utf8) {
    const auto lead = static_cast<unsigned char>(text[at++]);
    if (!utf8 || lead < 0xC0) return at;
    for (int i = 0;
         i < 3 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80; ++i)
        ++at;
    return at;
}

}  // namespace

// Backtracking to the last star only: the rest of the mask after a star is tried at
// each later position of the text, which gives the same answer as trying every star
// anew, in time bounded by text length times mask length whatever the mask.
bool match_mask(std::string_view text, const std::optional<std::string>& mask_text, bool utf8) {
    if (!mask_text) return true;
    std::string_view mask = *mask_text;
    std::size_t t = 0, m = 0;
    std::size_t star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        if (m < mask.size() && mask[m] == '*') {
            star = m++;
            resume = t;
        } else if (m < mask.size() && mask[m] == '?') {
            ++m;
            t = character_end(text, t, utf8);
        } else if (m < mask.size() && ascii_upper(mask[m]) == ascii_upper(text[t])) {
            ++m;
            ++t;
        } else if (star != std::string_view::npos) {
            m = star + 1;
            t = resume = character_end(text, resume, utf8);
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*') ++m;
    return m == mask.size();
}

}  // namespace is6cab
