// The JSON Lines writer: string escaping, the byte-for-character rule and the "_hex" fields,
// read back through the tests' strict JSON reader.

#include "base/json.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/json_reader.hpp"

namespace is6cab {
namespace {

using testing::JsonValue;
using testing::parse_json;

TEST(JsonString, EscapesWhatJsonNeedsAndGivesHighBytesAsTheirCharacters) {
    struct Case {
        std::string bytes, json;
    };
    // The row of control bytes gives its length, 3, because its first byte is NUL: built from the
    // bare literal, the string would stop there and be empty. From 0xA0 up a byte becomes two
    // bytes of UTF-8, so 0xC0 comes out as C3 80.
    const Case cases[] = {
        {"", "\"\""},
        {"plain text / 1", "\"plain text / 1\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
        {std::string("\0\x01\x1f", 3), "\"\\u0000\\u0001\\u001f\""},
        // DEL and the C1 controls are escaped too, so that no -j output drives a terminal.
        {"\x7f", "\"\\u007f\""},
        {"\x80\x9f\xa0\xbf\xc0\xff", "\"\\u0080\\u009f\xc2\xa0\xc2\xbf\xc3\x80\xc3\xbf\""},
    };
    for (const Case& c : cases) EXPECT_EQ(json_string(c.bytes), c.json) << c.json;
}

// Text that a code page read: UTF-8 stays as it is but for the C1 controls; a byte that is no
// UTF-8 stands for the character of its number.
TEST(JsonString, TextKeepsItsCharactersAndEscapesControls) {
    // C2 9B is valid UTF-8 for the C1 control U+009B and is escaped as one character, while FD
    // can't occur in UTF-8 and so becomes U+00FD, written C3 BD.
    EXPECT_EQ(json_text_string("表\xc2\x9b\x1b\xfd"), "\"表\\u009b\\u001b\xc3\xbd\"");
}

TEST(JsonString, EveryByteComesBackFromTheReader) {
    std::string all;
    // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would
    // never end.
    for (int byte = 0; byte < 256; ++byte) all += static_cast<char>(byte);
    const JsonValue value = parse_json(json_string(all));
    EXPECT_EQ(value.bytes(), all);
}

// The edges are 0x1F against blank and 0x7F against 0x80. DEL asks for no hex although json_string
// escapes it, so the two rules must not be merged.
TEST(JsonString, HexIsNeededBelowBlankAndAboveDel) {
    EXPECT_FALSE(needs_hex(" ~\x7f"));
    EXPECT_FALSE(needs_hex(""));
    EXPECT_TRUE(needs_hex("a\x1f"));
    EXPECT_TRUE(needs_hex("a\x80"));
    EXPECT_TRUE(needs_hex(" \n"));
    EXPECT_EQ(hex_of(std::string("\x00\x0a\x7f\xff", 4)), "000a7fff");
}

// Gathers the pieces the writer hands out and returns them only after end(), so expected texts
// include the closing brace and newline. `text` is declared before `line` because the callback
// refers to it.
std::string one_line(const std::function<void(JsonLine&)>& fill) {
    std::string text;
    JsonLine line([&](std::string_view piece) { text += piece; });
    fill(line);
    line.end();
    return text;
}

TEST(JsonLineWriter, WritesOneObjectOnOneLineWithHexBesideItsString) {
    const std::string text = one_line([](JsonLine& line) {
        line.number("big", UINT64_MAX);
        line.string("plain", "abc");
        line.string("odd", "a\nb\xe9");
        line.string_or_null("none", std::nullopt);
        line.string_or_null("some", std::string("x"));
        line.number_or_null("no_number", std::nullopt);
        line.number_or_null("number", 0);
        line.boolean("yes", true);
        line.boolean("no", false);
    });
    EXPECT_EQ(text,
              "{\"big\":18446744073709551615,\"plain\":\"abc\",\"odd\":\"a\\nb\xc3\xa9\","
              "\"odd_hex\":\"610a62e9\",\"none\":null,\"some\":\"x\",\"no_number\":null,"
              "\"number\":0,\"yes\":true,\"no\":false}\n");
    // A reader going through a double would round this value up to 2^64, so the exact comparison
    // guards both sides.
    EXPECT_EQ(parse_json(text).at("big").integer(), UINT64_MAX);
}

TEST(JsonLineWriter, StringArraysGetAHexArrayWhenAnyOfThemNeedsIt) {
    // The returned function keeps its own copy of the names, since the parameter is gone once
    // `list` returns; each walk over it gives the same names in order.
    auto list = [](std::vector<std::string> names) {
        return [names](const std::function<void(std::string_view)>& each) {
            for (const std::string& name : names) each(name);
        };
    };
    EXPECT_EQ(one_line([&](JsonLine& line) { line.strings("empty", list({})); }),
              "{\"empty\":[]}\n");
    EXPECT_EQ(one_line([&](JsonLine& line) {
                  line.strings("names", list({"a", "b"}));
              }),
              "{\"names\":[\"a\",\"b\"]}\n");
    const std::string text = one_line([&](JsonLine& line) {
        line.strings("names", list({"a", "\tb", ""}));
    });
    // Only "\tb" needs hex, yet each name gets an entry, even the empty one, so that an index
    // means the same name in both arrays.
    EXPECT_EQ(text, "{\"names\":[\"a\",\"\\tb\",\"\"],\"names_hex\":[\"61\",\"0962\",\"\"]}\n");
    const JsonValue value = parse_json(text);
    EXPECT_EQ(value.at("names").byte_strings(), (std::vector<std::string>{"a", "\tb", ""}));
}

TEST(JsonLineWriter, NumberArraysHoldExactValues) {
    EXPECT_EQ(one_line([](JsonLine& line) { line.numbers("none", {}); }), "{\"none\":[]}\n");
    const std::string text = one_line([](JsonLine& line) {
        line.numbers("some", {3, 0, UINT64_MAX});
    });
    EXPECT_EQ(text, "{\"some\":[3,0,18446744073709551615]}\n");
    EXPECT_EQ(parse_json(text).at("some").items.at(2).integer(), UINT64_MAX);
}

// The tests of -j lean on the reader refusing whatever is not JSON.
TEST(JsonReader, RefusesWhatIsNotStrictJson) {
    // Among the less obvious rows are a repeated key, a raw newline, a cut-off sequence (C3), an
    // overlong NUL (C0 80), and a lone surrogate both as bytes (ED A0 80) and as an escape.
    const char* bad[] = {
        "",
        "{",
        "{\"a\":1,}",
        "[1,]",
        "{\"a\":1,\"a\":2}",
        "01",
        "1.",
        "+1",
        "\"a\nb\"",
        "\"\\x41\"",
        "\"\xc3\"",
        "\"\xc0\x80\"",
        "\"\xed\xa0\x80\"",
        "\"\\ud800\"",
        "{} {}",
        "{\"a\" 1}",
        "tru",
        "\"\xff\"",
        "{'a':1}",
        "[1 2]",
    };
    for (const char* text : bad) EXPECT_THROW(parse_json(text), std::runtime_error) << text;
    // A reader that refused everything would pass the loop above, so valid text must also parse,
    // here with blanks, an exponent and a surrogate pair.
    EXPECT_EQ(parse_json(" {\"a\" : [1, -2.5e3, true, null, \"\\u00e9\\ud83d\\ude00\"]} ")
                  .at("a")
                  .items.size(),
              5u);
}

}  // namespace
}  // namespace is6cab
