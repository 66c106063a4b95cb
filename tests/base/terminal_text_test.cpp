// How a terminal shows a text of the set: control characters and bytes that are not UTF-8 as
// "\xHH", everything else as it is.

#include "base/terminal_text.hpp"

#include <gtest/gtest.h>

namespace is6cab {
namespace {

struct Case {
    const char* what;
    std::string text;
    std::string utf8;      // as a terminal that reads UTF-8 shows it
    std::string not_utf8;  // as one that reads a code page of one or two bytes shows it
};

TEST(TerminalText, EscapesControlsAndBytesNotUtf8Only) {
    const std::vector<Case> cases = {
        {"plain", "dir\\name.txt", "dir\\name.txt", "dir\\name.txt"},
        {"escape sequence", "\x1B[2Ja", "\\x1B[2Ja", "\\x1B[2Ja"},
        {"title and bell", "\x1B]0;t\x07", "\\x1B]0;t\\x07", "\\x1B]0;t\\x07"},
        {"line end and tab", "a\nb\tc\r", "a\\x0Ab\\x09c\\x0D", "a\\x0Ab\\x09c\\x0D"},
        {"NUL and DEL", std::string("a\0b\x7F", 4), "a\\x00b\\x7F", "a\\x00b\\x7F"},
        {"C1 as one byte",
         "a\x9B"
         "2J",
         "a\\x9B2J",
         "a\x9B"
         "2J"},
        {"C1 in UTF-8",
         "a\xC2\x9B"
         "2J\xC2\x85",
         "a\\xC2\\x9B2J\\xC2\\x85",
         "a\xC2\x9B"
         "2J\xC2\x85"},
        {"characters past C1", "\xC2\xA0\xC3\xA9\xE8\xA1\xA8\xF0\x9F\x98\x80",
         "\xC2\xA0\xC3\xA9\xE8\xA1\xA8\xF0\x9F\x98\x80",
         "\xC2\xA0\xC3\xA9\xE8\xA1\xA8\xF0\x9F\x98\x80"},
        {"bytes not UTF-8", "bad\xFF\xC3.\xE8\xA1", "bad\\xFF\\xC3.\\xE8\\xA1",
         "bad\xFF\xC3.\xE8\xA1"},
        {"overlong and surrogate", "\xC0\xAF\xED\xA0\x80", "\\xC0\\xAF\\xED\\xA0\\x80",
         "\xC0\xAF\xED\xA0\x80"},
        {"double-byte characters", "\x83\x5C\x95\x5C", "\\x83\\\\x95\\", "\x83\x5C\x95\x5C"},
        {"a backslash before x stays", "dir\\x1B", "dir\\x1B", "dir\\x1B"},
        {"empty", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(terminal_text(c.text, true), c.utf8);
        EXPECT_EQ(terminal_text(c.text, false), c.not_utf8);
    }
}

}  // namespace
}  // namespace is6cab
