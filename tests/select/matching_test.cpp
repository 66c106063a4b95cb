/*
 * Runs tables of inputs through the functions that match names against masks, read a file index
 * from text, swap bracket characters and refuse paths that could lead elsewhere. The tests share
 * no state. Most pair an input with its expected result and use EXPECT with the input in the
 * message, so a failing row names itself and the rows after it still run.
 */
#include <gtest/gtest.h>

#include "select/file_index.hpp"
#include "select/group_prefix.hpp"
#include "select/path_safety.hpp"
#include "select/wildcard.hpp"

namespace is6cab {
namespace {

struct MatchCase {
    const char* text;
    const char* mask;
    bool matches;
};

// A mask must cover the whole text, so "a" fails on "ab". A star may take nothing and also crosses
// backslashes, while '?' takes exactly one character. In "abab" against "*ab" the star has to give
// up the first "ab" and try again further on.
TEST(MatchMask, Table) {
    const MatchCase cases[] = {
        {"a.dll", "*.DLL", true},
        {"A.DLL", "a.dll", true},
        {"ac", "a?c", false},
        {"abc", "a?c", true},
        {"ab", "ab?", false},
        {"", "*", true},
        {"a", "a*", true},
        {"abc", "a*", true},
        {"abc", "*c", true},
        {"abc", "*b", false},
        {"abc", "a*c", true},
        {"ac", "a*c", true},
        {"sub\\dir\\x.txt", "sub*", true},
        {"sub\\x.txt", "*\\*.txt", true},
        {"x.txt", "*\\*.txt", false},
        {"aXbYc", "a*b*c", true},
        {"aXbY", "a*b*c", false},
        {"abab", "*ab", true},
        {"mississippi", "m*iss*pi", true},
        {"mississippi", "m*iss*pix", false},
        {"a", "a**", true},
        {"a", "**a**", true},
        {"", "", true},
        {"a", "", false},
        {"[x]", "[x]", true},
        {"ab", "a", false},
        {"\xe9t\xe9", "\xc9T\xc9", false},  // only ASCII letters fold
    };
    for (const MatchCase& c : cases)
        EXPECT_EQ(match_mask(c.text, std::string(c.mask)), c.matches)
            << "text '" << c.text << "' mask '" << c.mask << "'";
    // No mask at all matches any text, whereas the empty mask in the table matches only empty
    // text.
    EXPECT_TRUE(match_mask("anything", std::nullopt));
}

TEST(MatchMask, ManyStarsStayFast) {
    // A mask that makes naive recursion explode must still answer at once.
    std::string text(2000, 'a');
    // The text holds no 'b', so the match fails only after the stars have been placed. No time
    // limit is asserted; a slow matcher shows as a test that hangs.
    EXPECT_FALSE(match_mask(text, std::string("*a*a*a*a*a*a*a*a*a*a*a*a*b")));
}

TEST(HasWildcard, AbsentStarOrQuestionMark) {
    EXPECT_TRUE(has_wildcard(std::nullopt));
    EXPECT_TRUE(has_wildcard(std::string("a*")));
    EXPECT_TRUE(has_wildcard(std::string("a?")));
    EXPECT_FALSE(has_wildcard(std::string("a.txt")));
    EXPECT_FALSE(has_wildcard(std::string("")));
}

// The number ends at a comma or hyphen, and nothing before that separator reads as 0, as in ",3"
// and "-x". Other trailing characters give -1, which is also what the text "-1" gives, so callers
// can't tell the two apart.
TEST(ParseFileIndex, Table) {
    const std::pair<const char*, std::int64_t> cases[] = {
        {"5", 5},    {"-1", -1}, {"-2", -2}, {"12,14", 12}, {"12-20", 12}, {"", 0},
        {",3", 0},   {"-", 0},   {"-x", 0},  {" 7", 7},     {"+3", 3},     {"a", -1},
        {"12a", -1}, {" ", -1},  {"+", -1},  {"*.txt", -1}, {"0x10", -1},
    };
    for (const auto& [text, index] : cases)
        EXPECT_EQ(parse_file_index(std::string(text)), index) << "'" << text << "'";
    EXPECT_EQ(parse_file_index(std::nullopt), -1);
}

TEST(TranslateChars, BothDirections) {
    std::string text = "<TARGETDIR>\\a<b>";
    // Characters are paired by position in the two sets: '<' becomes '[' and '>' becomes ']'.
    translate_chars(text, "<>", "[]");
    EXPECT_EQ(text, "[TARGETDIR]\\a[b]");
    translate_chars(text, "[]", "<>");
    EXPECT_EQ(text, "<TARGETDIR>\\a<b>");
}

TEST(PathSafety, Table) {
    // True means unsafe. Components are compared whole, so "..a" passes, and "c:x" is refused even
    // without a separator.
    const std::pair<const char*, bool> cases[] = {
        {"a.txt", false},       {"bin\\plugins", false}, {"..", true},    {"..\\x", true},
        {"a\\..\\b", true},     {"a/../b", true},        {"\\etc", true}, {"/etc", true},
        {"C:\\x", true},        {"c:x", true},           {"..a", false},  {"a..", false},
        {"[TARGETDIR]", false}, {"<TARGETDIR>", false},  {"", false},     {"a\\..", true},
    };
    for (const auto& [part, unsafe] : cases)
        EXPECT_EQ(is_unsafe_path_part(part), unsafe) << "'" << part << "'";
}

// "." names no directory of its own, wherever it stands, as ".." leads out; empty
// components are passed over on disk.
TEST(PathSafety, DotComponents) {
    const std::pair<const char*, bool> cases[] = {
        {".", true},   {".\\x", true}, {"a\\.\\b", true}, {"a/.", true},
        {".a", false}, {"a.", false},  {"a\\\\b", false}, {"a\\", false},
    };
    for (const auto& [part, unsafe] : cases)
        EXPECT_EQ(is_unsafe_path_part(part), unsafe) << "'" << part << "'";
}

// A file's name must end with a name of its own: not empty, not ".", not a separator.
TEST(PathSafety, FileNames) {
    // Here "" and "bin\\" are refused, though is_unsafe_path_part accepts "" and "a\\".
    const std::pair<const char*, bool> cases[] = {
        {"a.txt", false}, {"bin\\a.txt", false}, {"a\\\\b", false},  {"", true},
        {".", true},      {"bin\\.", true},      {"bin\\", true},    {"bin/", true},
        {"..", true},     {"\\a.txt", true},     {".\\a.txt", true}, {"...a", false},
    };
    for (const auto& [name, unsafe] : cases)
        EXPECT_EQ(is_unsafe_file_name(name), unsafe) << "'" << name << "'";
}

}  // namespace
}  // namespace is6cab
