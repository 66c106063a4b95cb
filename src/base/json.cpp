/*
 * Writes one JSON object per line straight to a caller's sink, and supplies the string forms it
 * needs. The JsonLine constructor sends the opening brace, each field method sends its name
 * through key and then its value, and end must come last, since no destructor closes the object.
 * The flag first_ is the state that field methods share: it decides whether a comma goes before a
 * name. Strings take one of two paths, json_string for plain bytes or json_text_string for UTF-8
 * text, and both fall back on append_byte for what needs escaping.
 */
#include "base/json.hpp"

#include <utility>

#include "base/utf8.hpp"

namespace is6cab {
namespace {

constexpr char HEX_DIGITS[] = "0123456789abcdef";

// One byte as JSON: escaped where JSON needs it, above 0x7F as U+0080 to U+00FF.
void append_byte(std::string& text, char c) {
    // Plain char may be signed; as a negative number a byte above 0x7F would fail the range tests
    // below and index HEX_DIGITS out of bounds.
    const auto byte = static_cast<unsigned char>(c);
    switch (byte) {
        case '"':
            text += "\\\"";
            break;
        case '\\':
            text += "\\\\";
            break;
        case '\b':
            text += "\\b";
            break;
        case '\f':
            text += "\\f";
            break;
        case '\n':
            text += "\\n";
            break;
        case '\r':
            text += "\\r";
            break;
        case '\t':
            text += "\\t";
            break;
        default:
            // Control characters (C0, DEL, C1) are written as escapes, so that no output of
            // -j can take over a terminal it is shown on.
            if (byte < 0x20 || (byte >= 0x7F && byte <= 0x9F)) {
                text += "\\u00";
                text += HEX_DIGITS[byte >> 4];
                text += HEX_DIGITS[byte & 15];
            } else if (byte >= 0x80) {
                // U+0080 to U+00FF in two bytes of UTF-8.
                text += static_cast<char>(0xC0 | (byte >> 6));
                // For 0xE9 the two bytes are C3 (0xC0 | 3) and A9 (0x80 | 0x29).
                text += static_cast<char>(0x80 | (byte & 0x3F));
            } else {
                text += c;
            }
    }
}

}  // namespace

std::string json_string(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size() + 2);
    text += '"';
    for (char c : bytes) append_byte(text, c);
    text += '"';
    return text;
}

std::string json_text_string(std::string_view text) {
    std::string json;
    json.reserve(text.size() + 2);
    json += '"';
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = utf8_length(text, at);
        // U+0080 to U+009F, C1 controls, are escaped as the bytes of those numbers are.
        const bool c1 = length == 2 && static_cast<unsigned char>(text[at]) == 0xC2 &&
                        static_cast<unsigned char>(text[at + 1]) <= 0x9F;
        if (c1) {
            append_byte(json, text[at + 1]);
            at += 2;
        } else if (length > 0) {
            json.append(text.substr(at, length));
            at += length;
        } else {
            // ASCII also arrives here, because utf8_length gives 0 for it; that is how quotes,
            // backslashes and control characters in UTF-8 text get escaped.
            append_byte(json, text[at++]);
        }
    }
    json += '"';
    return json;
}

bool needs_hex(std::string_view bytes) {
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // 0x7F itself does not ask for hex, though append_byte escapes it.
        if (byte < 0x20 || byte > 0x7F) return true;
    }
    return false;
}

std::string hex_of(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size() * 2);
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        text += HEX_DIGITS[byte >> 4];
        text += HEX_DIGITS[byte & 15];
    }
    return text;
}

JsonLine::JsonLine(Sink sink, JsonText text) : sink_(std::move(sink)), text_(std::move(text)) {
    sink_("{");
}

std::string JsonLine::value_of(std::string_view text) const {
    return text_.utf8 ? json_text_string(text) : json_string(text);
}

// Without UTF-8 text, or with no stored function set, the text itself counts as the stored bytes.
std::string JsonLine::stored_of(std::string_view text) const {
    return text_.utf8 && text_.stored ? text_.stored(text) : std::string(text);
}

void JsonLine::key(std::string_view name) {
    if (!first_) sink_(",");
    first_ = false;
    sink_(json_string(name));
    sink_(":");
}

void JsonLine::string(std::string_view key_name, std::string_view bytes) {
    key(key_name);
    sink_(value_of(bytes));
    // The test looks at the stored bytes, not the shown text, since the hex field has to give back
    // what the set holds.
    if (const std::string stored = stored_of(bytes); needs_hex(stored)) {
        key(std::string(key_name) + "_hex");
        sink_("\"" + hex_of(stored) + "\"");
    }
}

void JsonLine::string_or_null(std::string_view key_name, const std::optional<std::string>& bytes) {
    if (bytes) return string(key_name, *bytes);
    key(key_name);
    sink_("null");
}

void JsonLine::number(std::string_view key_name, std::uint64_t value) {
    key(key_name);
    sink_(std::to_string(value));
}

void JsonLine::number_or_null(std::string_view key_name, std::optional<std::uint64_t> value) {
    if (value) return number(key_name, *value);
    key(key_name);
    sink_("null");
}

void JsonLine::boolean(std::string_view key_name, bool value) {
    key(key_name);
    sink_(value ? "true" : "false");
}

// The visitor has to hand over the same names in the same order on both calls; only then does
// entry n of the hex array belong to entry n of the first.
void JsonLine::strings(std::string_view key_name, const Strings& visit) {
    key(key_name);
    sink_("[");
    bool first = true;
    bool any_hex = false;
    visit([&](std::string_view bytes) {
        if (!first) sink_(",");
        first = false;
        sink_(value_of(bytes));
        // Once one name needs hex, the short circuit spares converting the rest.
        any_hex = any_hex || needs_hex(stored_of(bytes));
    });
    sink_("]");
    if (!any_hex) return;
    key(std::string(key_name) + "_hex");
    sink_("[");
    first = true;
    visit([&](std::string_view bytes) {
        if (!first) sink_(",");
        first = false;
        sink_("\"" + hex_of(stored_of(bytes)) + "\"");
    });
    sink_("]");
}

void JsonLine::numbers(std::string_view key_name, const std::vector<std::uint64_t>& values) {
    key(key_name);
    sink_("[");
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) sink_(",");
        sink_(std::to_string(values[i]));
    }
    sink_("]");
}

void JsonLine::end() {
    sink_("}\n");
}

}  // namespace is6cab
