#pragma once

#include <string>
#include <string_view>

namespace is6cab {

// A text of the set (a name, a path made of names, a description) as a terminal is to show
// it: every byte of a control character, U+0000 to U+001F and U+007F as one byte and U+0080
// to U+009F in UTF-8, is written as "\x" and two upper-case hex digits ("\x1B" for ESC), and
// so is, where `utf8` (the terminal reads UTF-8), every byte that begins no valid UTF-8
// character (a lone 0x9B, a byte a code page kept). Everything else, a backslash among it,
// stays as it is, so that "dir\name" reads as it did.
std::string terminal_text(std::string_view text, bool utf8);

}  // namespace is6cab
