#include "platform/code_page.hpp"

#include <iconv.h>

#include <cerrno>

namespace is6cab {
namespace {

// glibc's names of the code pages; its CP932 is Microsoft's, which keeps 0x5C a backslash.
const char* system_name(std::uint32_t number) {
    switch (number) {
        case 437:
            return "CP437";
        case 850:
            return "CP850";
        case 852:
            return "CP852";
        case 866:
            return "CP866";
        case 874:
            return "CP874";
        case 932:
            return "CP932";
        case 936:
            return "CP936";
        case 949:
            return "CP949";
        case 950:
            return "CP950";
        case 1250:
            return "CP1250";
        case 1251:
            return "CP1251";
        case 1252:
            return "CP1252";
        case 1253:
            return "CP1253";
        case 1254:
            return "CP1254";
        case 1255:
            return "CP1255";
        case 1256:
            return "CP1256";
        case 1257:
            return "CP1257";
        case 1258:
            return "CP1258";
        case CODE_PAGE_UTF8:
            return "UTF-8";
        default:
            return nullptr;
    }
}

iconv_t converter(std::intptr_t handle) {
    return reinterpret_cast<iconv_t>(handle);
}

enum class Converted { whole, incomplete, invalid };

// Converts all of `in` into `out`: incomplete when `in` ends inside a character, invalid when
// it holds a sequence that does not convert, or (with `strict`) converts only to a look-alike.
Converted convert(std::intptr_t handle, std::string_view in, std::string& out,
                  bool strict = false) {
    const iconv_t cd = converter(handle);
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // A byte becomes at most three bytes of UTF-8, two bytes at most four.
    out.assign(in.size() * 4 + 16, '\0');
    char* in_at = const_cast<char*>(in.data());
    std::size_t in_left = in.size();
    char* out_at = out.data();
    std::size_t out_left = out.size();
    std::size_t result = ::iconv(cd, &in_at, &in_left, &out_at, &out_left);
    if (result == static_cast<std::size_t>(-1))
        return errno == EINVAL ? Converted::incomplete : Converted::invalid;
    if (strict && result != 0) return Converted::invalid;  // not every character as itself
    if (::iconv(cd, nullptr, nullptr, &out_at, &out_left) == static_cast<std::size_t>(-1))
        return Converted::invalid;
    out.resize(static_cast<std::size_t>(out_at - out.data()));
    return Converted::whole;
}

// The length of the UTF-8 character at `at`, 0 where no well-formed one begins there.
std::size_t utf8_length(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (text.size() - at < length) return 0;
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
    return length;
}

}  // namespace

std::optional<CodePage> CodePage::open(std::uint32_t number) {
    const char* name = system_name(number);
    if (!name) return std::nullopt;
    CodePage page;
    page.number_ = number;
    page.to_utf8_ = reinterpret_cast<std::intptr_t>(::iconv_open("UTF-8", name));
    page.from_utf8_ = reinterpret_cast<std::intptr_t>(::iconv_open(name, "UTF-8"));
    if (page.to_utf8_ == -1 || page.from_utf8_ == -1) return std::nullopt;
    return page;
}

CodePage::~CodePage() {
    if (to_utf8_ != -1) ::iconv_close(converter(to_utf8_));
    if (from_utf8_ != -1) ::iconv_close(converter(from_utf8_));
}

std::string CodePage::decode(std::string_view stored) const {
    std::string text;
    // Most names convert whole.
    if (convert(to_utf8_, stored, text) == Converted::whole) return text;
    // Otherwise character by character: the shortest run of bytes (up to four) that makes a
    // character, else the first byte as it is.
    text.clear();
    std::string character;
    for (std::size_t at = 0; at < stored.size();) {
        std::size_t taken = 0;
        for (std::size_t length = 1; length <= 4 && at + length <= stored.size(); ++length) {
            const Converted converted = convert(to_utf8_, stored.substr(at, length), character);
            if (converted == Converted::incomplete) continue;
            if (converted == Converted::whole) {
                text += character;
                taken = length;
            }
            break;
        }
        if (taken == 0) {
            text += stored[at];
            taken = 1;
        }
        at += taken;
    }
    return text;
}

std::optional<std::string> CodePage::encode(std::string_view text) const {
    std::string stored;
    if (convert(from_utf8_, text, stored, true) != Converted::whole) {
        // Bytes that are not UTF-8 stay as they are; every character must have its own form.
        stored.clear();
        std::string character;
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t length = utf8_length(text, at);
            if (length == 0) {
                stored += text[at++];
                continue;
            }
            if (convert(from_utf8_, text.substr(at, length), character, true) != Converted::whole)
                return std::nullopt;
            stored += character;
            at += length;
        }
    }
    if (decode(stored) != text) return std::nullopt;
    return stored;
}

}  // namespace is6cab
