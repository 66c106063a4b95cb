// Names in Windows code pages through the system's converters: each code page's characters
// read as themselves and written back as the same bytes, bytes that make no character kept as
// they are, and characters a code page has no form for refused rather than written as a
// look-alike.

#include "platform/code_page.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace is6cab {
namespace {

struct CodePageName {
    std::uint32_t page;
    std::string stored;  // the bytes in the set
    std::string text;    // their UTF-8
};

// For every code page -c takes, a name of its own characters; the double-byte code pages with
// characters whose second byte is 0x5C or an ASCII letter, also at the end of the name.
const std::vector<CodePageName> NAMES = {
    {437,
     "\x81"
     "ber.txt",
     "über.txt"},
    {850, "\x90t\x82.txt", "Été.txt"},
    {852, "\xA5.txt", "ą.txt"},
    {866, "\x8F\xE0\xA8\xAC\xA5\xE0", "Пример"},
    {874, "\xA1\xA2.txt", "กข.txt"},
    {932, "\x83\x5C\x83\x74\x83\x67\\\x95\x5C.txt", "ソフト\\表.txt"},
    {932, "\x83\x41.txt", "ア.txt"},
    {932, "\x83\x61.txt", "ヂ.txt"},
    {932, "dir\\\x95\x5C", "dir\\表"},
    {936, "\xD6\xD0\xCE\xC4\\\x81\x5C", "中文\\乗"},
    {949, "\xB0\xA1\xB3\xAA.txt", "가나.txt"},
    {950, "\xA4\xA4\xB3\x5C", "中許"},
    {1250, "\x8A\x9A.txt", "Šš.txt"},
    {1251, "\xCF\xF0\xE8\xEC\xE5\xF0", "Пример"},
    {1252,
     "\xDC"
     "ber.txt",
     "Über.txt"},
    {1253, "\xC1\xE2", "Αβ"},
    {1254, "\xDE\xFE", "Şş"},
    {1255, "\xF9\xEC", "של"},
    {1256, "\xC7\xE1", "ال"},
    {1257, "\xC0\xE0", "Ąą"},
    {1258, "\xD0\xF0", "Đđ"},
    {65001,
     "\xC3\x9C"
     "ber.txt",
     "Über.txt"},
};

CodePage opened(std::uint32_t page) {
    std::optional<CodePage> code_page = CodePage::open(page);
    if (!code_page) throw std::runtime_error("code page " + std::to_string(page) + " missing");
    return std::move(*code_page);
}

TEST(CodePage, EachCodePageReadsItsCharactersAndWritesTheSameBytes) {
    for (const CodePageName& name : NAMES) {
        SCOPED_TRACE(std::to_string(name.page) + ": " + name.text);
        const CodePage page = opened(name.page);
        EXPECT_EQ(page.number(), name.page);
        EXPECT_EQ(page.decode(name.stored), name.text);
        EXPECT_EQ(page.encode(name.text), name.stored);
    }
}

// A byte that begins no character stays as it is, and the bytes behind it are read on their
// own; written back, the name is the same bytes again.
TEST(CodePage, BytesThatMakeNoCharacterAreKeptAsTheyAre) {
    const std::vector<CodePageName> kept = {
        {1252, "a\x81z", "a\x81z"},       // no character at 0x81
        {932, "\x95", "\x95"},            // a first byte at the end
        {932, "\x95.txt", "\x95.txt"},    // a first byte before one that cannot follow
        {932, "\x83\x41\xFD", "ア\xFD"},  // a byte no character begins with
        {950, "\xA4\xA4\xFF", "中\xFF"},
        {65001, "\xC3(\xE6\x97", "\xC3(\xE6\x97"},  // UTF-8 cut short
    };
    for (const CodePageName& name : kept) {
        SCOPED_TRACE(std::to_string(name.page) + ": " + name.text);
        const CodePage page = opened(name.page);
        EXPECT_EQ(page.decode(name.stored), name.text);
        EXPECT_EQ(page.encode(name.text), name.stored);
    }
}

// A character without a form of its own in the code page is refused, never written as the
// look-alike a best-fit conversion would choose.
TEST(CodePage, ACharacterTheCodePageCannotHoldIsRefused) {
    const std::vector<std::pair<std::uint32_t, std::string>> refused = {
        {932, "Über.txt"},
        {1252, "表.txt"},
        {1252, "Ā.txt"},  // best fit: "A"
        {1251, "Über"},
        {932, "〜.txt"},  // WAVE DASH: glibc writes 81 60, which reads as
                          // FULLWIDTH TILDE
        {949, "ก"},
    };
    for (const auto& [number, text] : refused) {
        SCOPED_TRACE(std::to_string(number) + ": " + text);
        EXPECT_EQ(opened(number).encode(text), std::nullopt);
    }
}

TEST(CodePage, OnlyTheSupportedNumbersOpen) {
    for (std::uint32_t number : {0u, 1u, 1200u, 1249u, 1259u, 20127u, 65000u, 65002u})
        EXPECT_FALSE(CodePage::open(number).has_value()) << number;
}

}  // namespace
}  // namespace is6cab
