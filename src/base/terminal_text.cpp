/*
 * Makes a text fit to show by copying it and replacing control characters, and in UTF-8 mode
 * invalid bytes, with hex escapes.
 */
#include "base/terminal_text.hpp"

#include "base/utf8.hpp"

namespace is6cab {
namespace {

void append_escaped(std::string& shown, char c) {
    constexpr char HEX_DIGITS[] = "0123456789ABCDEF";
    const auto byte = static_cast<unsigned char>(c);
    shown += "\\x";
    shown += HEX_DIGITS[byte >> 4];
    shown += HEX_DIGITS[byte & 15];
}

}  // namespace

std::string terminal_text(std::string_view text, bool utf8) {
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x20 || byte == 0x7F) {
            append_escaped(shown, text[at++]);
        } else if (byte < 0x80 || !utf8) {
            // Without utf8, bytes from 0x80 up pass unchanged, as no decoding is tried.
            shown += text[at++];
        } else if (const std::size_t length = utf8_length(text, at); length == 0) {
            // Only one byte is consumed, so the next one is tried afresh as the start of a
            // character.
            append_escaped(shown, text[at++]);
        } else {
            // U+0080 to U+009F are C2 80 to C2 9F.
            const bool control = byte == 0xC2 && static_cast<unsigned char>(text[at + 1]) <= 0x9F;
            // A control character has both its bytes escaped: U+009B shows as \xC2\x9B.
            for (const std::size_t end = at + length; at < end; ++at) {
                if (control)
                    append_escaped(shown, text[at]);
                else
                    shown += text[at];
            }
        }
    }
    return shown;
}

}  // namespace is6cab
