#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Names written in a Windows code page, turned into UTF-8 and back through the system's own
// converters. Inside the program such a name is UTF-8, in which a backslash or an ASCII letter
// is always one character of its own; a byte of the name that does not begin a character of
// the code page is kept in the UTF-8 as that byte (never an ASCII byte: every supported code
// page reads those as ASCII), and the bytes behind it are read on their own.
namespace is6cab {

// The code page number that means UTF-8.
inline constexpr std::uint32_t CODE_PAGE_UTF8 = 65001;

class CodePage {
  public:
    // The converters of Windows code page `number`; none for a number the build cannot
    // convert.
    static std::optional<CodePage> open(std::uint32_t number);

    CodePage(CodePage&& other) noexcept;
    CodePage& operator=(CodePage&& other) noexcept;
    CodePage(const CodePage&) = delete;
    CodePage& operator=(const CodePage&) = delete;
    ~CodePage();

    std::uint32_t number() const { return number_; }

    // The UTF-8 of the bytes `stored`, read in the code page character by character; a byte
    // that begins no character is kept as it is.
    std::string decode(std::string_view stored) const;
    // The bytes that `text` (UTF-8) takes in the code page; none when a character of it has
    // no form of its own there (no look-alike is ever taken). Bytes of `text` that are not
    // UTF-8 are kept as they are, as decode keeps them, and what comes out must decode to
    // `text` again.
    std::optional<std::string> encode(std::string_view text) const;

  private:
    CodePage() = default;
    std::uint32_t number_ = 0;
    std::intptr_t to_utf8_ = -1;  // the system's converters, opaque
    std::intptr_t from_utf8_ = -1;
};

}  // namespace is6cab
