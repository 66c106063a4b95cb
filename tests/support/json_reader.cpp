/*
 * Parses strict JSON text into a tree of JsonValue and gives checked access to that tree. One
 * cursor moves over the text: each parsing function starts at its own first character and leaves
 * the cursor just behind what it took, so that its caller can go on from there. The first
 * character of a value picks the function, and objects and arrays come back to the same choice for
 * what they hold. Errors leave as std::runtime_error, so no half-built value is returned. Numbers
 * stay text until they are asked for as integers, which is where their range is checked.
 */
#include "support/json_reader.hpp"

#include <stdexcept>

namespace is6cab::testing {
namespace {

// Serves one text only: neither the cursor nor the depth is reset. It keeps a view, so the text
// must outlive it.
class Reader {
  public:
    explicit Reader(std::string_view text) : text_(text) {}

    // Whitespace may stand around the value, but nothing else. This is also how "01" fails:
    // number() stops behind the 0 and the 1 is left over.
    JsonValue document() {
        JsonValue value = any();
        space();
        if (at_ != text_.size()) fail("text after the value");
        return value;
    }

  private:
    // The place named is the cursor's byte offset, counted from 0, which can lie just past the
    // character at fault.
    [[noreturn]] void fail(const std::string& what) const {
        throw std::runtime_error("JSON: " + what + " at " + std::to_string(at_));
    }

    bool more() const { return at_ < text_.size(); }
    // Gives '\0' at the end, so that a comparison needs no check of its own. A NUL byte in the
    // text looks the same, and only more() tells the two apart.
    char peek() const { return more() ? text_[at_] : '\0'; }

    void space() {
        while (more() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r'))
            ++at_;
    }

    void expect(char c) {
        if (peek() != c || !more()) fail(std::string("expected '") + c + "'");
        ++at_;
    }

    // substr is cut at the end of the text, so a shortened "tru" compares unequal. What follows
    // the word is left to the caller, which stops at the x of "nullx".
    void word(std::string_view w) {
        if (text_.substr(at_, w.size()) != w) fail("unknown word");
        at_ += w.size();
    }

    JsonValue any() {
        // Bounds the recursion, so that deep input ends in an error before it can use up the
        // stack: 64 values inside one another pass, the 65th fails. A throw leaves the count
        // raised, which does no harm because the Reader is not used again.
        if (++depth_ > 64) fail("nested too deep");
        space();
        JsonValue value;
        switch (peek()) {
            case '{':
                value = object();
                break;
            case '[':
                value = array();
                break;
            case '"':
                value.kind = JsonValue::Kind::string;
                value.text = string();
                break;
            case 't':
                word("true");
                value.kind = JsonValue::Kind::boolean;
                value.boolean = true;
                break;
            case 'f':
                word("false");
                value.kind = JsonValue::Kind::boolean;
                break;
            case 'n':
                // The kind needs no setting here, as a new JsonValue is already null.
                word("null");
                break;
            default:
                // Any other character, and the end of the text, is tried as a number, so an empty
                // text is reported as "expected a digit".
                value.kind = JsonValue::Kind::number;
                value.text = number();
        }
        --depth_;
        return value;
    }

    JsonValue object() {
        JsonValue value;
        value.kind = JsonValue::Kind::object;
        expect('{');
        space();
        // Only an empty object may close here. After a comma the loop insists on a name, which
        // makes {"a":1,} an error.
        if (peek() == '}') {
            ++at_;
            return value;
        }
        for (;;) {
            space();
            if (peek() != '"') fail("expected a name");
            std::string name = string();
            if (value.has(name)) fail("name given twice: " + name);
            space();
            expect(':');
            value.members.emplace_back(std::move(name), any());
            space();
            if (peek() == '}') {
                ++at_;
                return value;
            }
            expect(',');
        }
    }

    JsonValue array() {
        JsonValue value;
        value.kind = JsonValue::Kind::array;
        expect('[');
        space();
        // As with objects, the empty case stands outside the loop; in "[1,]" the bracket after the
        // comma reaches any() and fails.
        if (peek() == ']') {
            ++at_;
            return value;
        }
        for (;;) {
            value.items.push_back(any());
            space();
            if (peek() == ']') {
                ++at_;
                return value;
            }
            expect(',');
        }
    }

    // Checks the form and converts nothing: "-1.50e+3" comes back just as written.
    std::string number() {
        const std::size_t start = at_;
        // Wherever digits may stand there must be at least one, so "-", "1." and "1e" are errors.
        auto digits = [&] {
            const std::size_t from = at_;
            while (more() && peek() >= '0' && peek() <= '9') ++at_;
            if (at_ == from) fail("expected a digit");
        };
        if (peek() == '-') ++at_;
        if (peek() == '0')
            ++at_;
        else
            digits();
        if (peek() == '.') {
            ++at_;
            digits();
        }
        if (peek() == 'e' || peek() == 'E') {
            ++at_;
            if (peek() == '+' || peek() == '-') ++at_;
            digits();
        }
        return std::string(text_.substr(start, at_ - start));
    }

    // Starts behind the 'u' and takes exactly four digits of either case, the first being the
    // highest: "00e9" gives 0xE9.
    unsigned hex4() {
        unsigned value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = peek();
            if (!more()) fail("short \\u escape");
            ++at_;
            value <<= 4;
            if (c >= '0' && c <= '9')
                value |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                value |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                value |= static_cast<unsigned>(c - 'A' + 10);
            else
                fail("bad \\u escape");
        }
        return value;
    }

    // Expects a code up to 0x10FFFF that is no surrogate, which string() has seen to. For 0xE9 the
    // second branch writes 0xC0 | 3 and 0x80 | 0x29, the bytes C3 A9.
    static void append_utf8(std::string& out, unsigned code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    // One UTF-8 sequence as written, checked: no overlong form, no surrogate, nothing past
    // U+10FFFF.
    void utf8_sequence(std::string& out) {
        const auto lead = static_cast<unsigned char>(peek());
        int length = 0;
        unsigned code = 0;
        // 0xC0 and 0xC1 could only begin overlong forms, and a lead above 0xF4 only codes past
        // U+10FFFF, so these fall through to the failure together with stray continuation bytes.
        if (lead >= 0xC2 && lead <= 0xDF)
            length = 2, code = lead & 0x1F;
        else if (lead >= 0xE0 && lead <= 0xEF)
            length = 3, code = lead & 0x0F;
        else if (lead >= 0xF0 && lead <= 0xF4)
            length = 4, code = lead & 0x07;
        else
            fail("not UTF-8");
        for (int i = 1; i < length; ++i) {
            if (at_ + i >= text_.size()) fail("short UTF-8 sequence");
            const auto next = static_cast<unsigned char>(text_[at_ + i]);
            if ((next & 0xC0) != 0x80) fail("not UTF-8");
            code = code << 6 | (next & 0x3F);
        }
        // The least code that needs each length, indexed by the length; the first two entries only
        // fill the places. E0 80 80 decodes to 0, below 0x800, and is refused as overlong.
        const unsigned least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            fail("not UTF-8");
        // The cursor has not moved until now, so a failure above names the lead byte.
        out.append(text_.substr(at_, length));
        at_ += length;
    }

    std::string string() {
        expect('"');
        std::string out;
        for (;;) {
            if (!more()) fail("string without its end");
            const auto c = static_cast<unsigned char>(peek());
            if (c == '"') {
                ++at_;
                return out;
            }
            // A raw line end or tab inside a string is refused too; it has to be written as an
            // escape.
            if (c < 0x20) fail("control character in a string");
            if (c >= 0x80) {
                utf8_sequence(out);
                continue;
            }
            ++at_;
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            // If the text ends after the backslash this is '\0', which no case takes, so it fails
            // as a bad escape.
            const char e = peek();
            ++at_;
            switch (e) {
                case '"':
                case '\\':
                case '/':
                    out += e;
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    unsigned code = hex4();
                    if (code >= 0xDC00 && code <= 0xDFFF) fail("lone low surrogate");
                    // A high half counts only with a low half right behind it. D83D and DE00 give
                    // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                    if (code >= 0xD800 && code <= 0xDBFF) {
                        if (text_.substr(at_, 2) != "\\u") fail("lone high surrogate");
                        at_ += 2;
                        const unsigned low = hex4();
                        if (low < 0xDC00 || low > 0xDFFF) fail("lone high surrogate");
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    }
                    append_utf8(out, code);
                    break;
                }
                default:
                    fail("bad escape");
            }
        }
    }

    std::string_view text_;
    std::size_t at_ = 0;
    int depth_ = 0;
};

}  // namespace

bool JsonValue::has(std::string_view name) const {
    for (const auto& member : members)
        if (member.first == name) return true;
    return false;
}

// The reference points into this value's own members, so it lasts only as long as they stay
// unchanged.
const JsonValue& JsonValue::at(std::string_view name) const {
    for (const auto& member : members)
        if (member.first == name) return member.second;
    throw std::runtime_error("JSON: no member " + std::string(name));
}

std::vector<std::string> JsonValue::names() const {
    std::vector<std::string> list;
    for (const auto& member : members) list.push_back(member.first);
    return list;
}

// Goes by the text, so a sign, a fraction or an exponent is refused even where the number is
// whole, as in 1e3.
std::uint64_t JsonValue::integer() const {
    if (kind != Kind::number || text.empty() ||
        text.find_first_not_of("0123456789") != std::string::npos)
        throw std::runtime_error("JSON: not a non-negative integer: " + text);
    if (text.size() > 1 && text[0] == '0') throw std::runtime_error("JSON: leading zero");
    std::uint64_t value = 0;
    for (char c : text) {
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, since the product would wrap round unnoticed. With
        // 1844674407370955161 so far, a 5 still fits and gives UINT64_MAX, while a 6 throws.
        if (value > (UINT64_MAX - digit) / 10) throw std::runtime_error("JSON: beyond 64 bits");
        value = value * 10 + digit;
    }
    return value;
}

bool JsonValue::flag() const {
    if (kind != Kind::boolean) throw std::runtime_error("JSON: not a boolean");
    return boolean;
}

// Characters up to U+00FF take one or two bytes in UTF-8, and the two-byte ones begin with C2 or
// C3. C3 A9 gives (3 << 6) | 0x29, the byte E9.
std::string JsonValue::bytes() const {
    if (kind != Kind::string) throw std::runtime_error("JSON: not a string");
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if ((c == 0xC2 || c == 0xC3) && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[++i]);
            out += static_cast<char>(((c & 0x1F) << 6) | (next & 0x3F));
        } else {
            throw std::runtime_error("JSON: a character above U+00FF");
        }
    }
    return out;
}

std::vector<std::string> JsonValue::byte_strings() const {
    if (kind != Kind::array) throw std::runtime_error("JSON: not an array");
    std::vector<std::string> list;
    for (const JsonValue& item : items) list.push_back(item.bytes());
    return list;
}

JsonValue parse_json(std::string_view text) {
    return Reader(text).document();
}

// Empty text gives an empty list. Otherwise the last line needs its "\n" as well, and an empty
// line is an error, because parse_json() finds no value in it.
std::vector<JsonValue> parse_json_lines(std::string_view text) {
    std::vector<JsonValue> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) throw std::runtime_error("JSON Lines: no line end");
        JsonValue value = parse_json(text.substr(start, end - start));
        if (value.kind != JsonValue::Kind::object)
            throw std::runtime_error("JSON Lines: a line that is not an object");
        lines.push_back(std::move(value));
        start = end + 1;
    }
    return lines;
}

std::string hex_text(std::string_view bytes) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string text;
    for (char c : bytes) {
        // char may be signed; without the cast a byte from 0x80 up could give a negative index.
        const auto byte = static_cast<unsigned char>(c);
        text += DIGITS[byte >> 4];
        text += DIGITS[byte & 15];
    }
    return text;
}

}  // namespace is6cab::testing
