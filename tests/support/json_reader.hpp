#pragma once

// A strict reader of JSON (RFC 8259) for the tests of -j: anything that is not JSON, a string
// that is not valid UTF-8, a lone surrogate or a name given twice in one object is an error.
// Numbers keep their text, so that 64-bit integers compare exactly.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace is6cab::testing {

struct JsonValue {
    enum class Kind { null, boolean, number, string, array, object };

    Kind kind = Kind::null;
    bool boolean = false;
    std::string text;  // a number as written, a string decoded (UTF-8)
    std::vector<JsonValue> items;
    std::vector<std::pair<std::string, JsonValue>> members;  // in order

    bool is_null() const { return kind == Kind::null; }
    bool has(std::string_view name) const;
    // The member `name`; throws std::runtime_error when there is none.
    const JsonValue& at(std::string_view name) const;
    // The names of the members, in order.
    std::vector<std::string> names() const;
    // A number that is a non-negative integer in 64 bits; throws for anything else.
    std::uint64_t integer() const;
    // A boolean; throws for anything else.
    bool flag() const;
    // A string, each character taken back to the byte of the same number; throws for anything
    // else or for a character above U+00FF.
    std::string bytes() const;
    // The strings of an array, each as bytes().
    std::vector<std::string> byte_strings() const;
};

// One JSON text; throws std::runtime_error, naming where, when it is not strict JSON.
JsonValue parse_json(std::string_view text);
// JSON Lines: each line, ended by "\n", one object.
std::vector<JsonValue> parse_json_lines(std::string_view text);

// Two lower-case hex digits per byte.
std::string hex_text(std::string_view bytes);

}  // namespace is6cab::testing
