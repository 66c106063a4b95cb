#include "platform/code_page.hpp"

#include <utility>

// The Windows build names files through the ANSI code page alone: it converts no other.
namespace is6cab {

std::optional<CodePage> CodePage::open(std::uint32_t) {
    return std::nullopt;
}

CodePage::CodePage(CodePage&& other) noexcept
    : number_(other.number_),
      to_utf8_(std::exchange(other.to_utf8_, -1)),
      from_utf8_(std::exchange(other.from_utf8_, -1)) {}

CodePage& CodePage::operator=(CodePage&& other) noexcept {
    std::swap(number_, other.number_);
    std::swap(to_utf8_, other.to_utf8_);
    std::swap(from_utf8_, other.from_utf8_);
    return *this;
}

CodePage::~CodePage() = default;

std::string CodePage::decode(std::string_view stored) const {
    return std::string(stored);
}

std::optional<std::string> CodePage::encode(std::string_view text) const {
    return std::string(text);
}

}  // namespace is6cab
