#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// JSON Lines: one object per line, written field by field as it is made, so that a record
// never has to be held whole (a list may name one long string many times).
//
// A string is bytes, as a set holds them: a byte below 0x80 stands for itself, escaped where
// JSON needs it, and a byte above 0x7F for the character of the same number, written in
// UTF-8, so that every string is valid UTF-8 and nothing is lost. A string that holds a byte
// above 0x7F or below 0x20 also gets a field beside it, named the same with "_hex", that
// holds its bytes as two lower-case hex digits each.
//
// With a code page, the strings are the UTF-8 text that it read the set's bytes into: each
// character of UTF-8 stands for itself, and any other byte (one the code page kept as it
// was) for the character of the same number; "_hex" holds the bytes the set stores.
namespace is6cab {

// How the strings of a set are written.
struct JsonText {
    bool utf8 = false;  // the strings are UTF-8 text that a code page read
    // With utf8: the bytes the set holds for a text.
    std::function<std::string(std::string_view)> stored{};
};

class JsonLine {
  public:
    using Sink = std::function<void(std::string_view)>;
    // Hands each name of a list to `each`, in order.
    using Strings = std::function<void(const std::function<void(std::string_view)>& each)>;

    // Writes the opening brace.
    explicit JsonLine(Sink sink, JsonText text = {});

    void string(std::string_view key, std::string_view bytes);
    void string_or_null(std::string_view key, const std::optional<std::string>& bytes);
    void number(std::string_view key, std::uint64_t value);
    void number_or_null(std::string_view key, std::optional<std::uint64_t> value);
    void boolean(std::string_view key, bool value);
    // An array of strings. When one of them needs hex, `visit` is called a second time for
    // the array named with "_hex", which holds the hex of every one of them.
    void strings(std::string_view key, const Strings& visit);
    // An array of numbers.
    void numbers(std::string_view key, const std::vector<std::uint64_t>& values);
    // Writes the closing brace and the line end.
    void end();

  private:
    void key(std::string_view name);
    std::string value_of(std::string_view text) const;
    // The set's bytes of a string, and whether they get a "_hex" field.
    std::string stored_of(std::string_view text) const;

    Sink sink_;
    JsonText text_;
    bool first_ = true;
};

// The JSON string, with its quotes, that stands for `bytes`.
std::string json_string(std::string_view bytes);
// The same for UTF-8 text: each valid character as itself, any other byte as the character of
// the same number.
std::string json_text_string(std::string_view text);
// Whether a string gets a "_hex" field beside it: it holds a byte above 0x7F or below 0x20.
bool needs_hex(std::string_view bytes);
// Two lower-case hex digits for each byte.
std::string hex_of(std::string_view bytes);

}  // namespace is6cab
