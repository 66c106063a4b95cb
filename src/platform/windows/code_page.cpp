#include "platform/code_page.hpp"

// The Windows build names files through the ANSI code page alone: it converts no other.
namespace is6cab {

std::optional<CodePage> CodePage::open(std::uint32_t) {
    return std::nullopt;
}

CodePage::~CodePage() = default;

std::string CodePage::decode(std::string_view stored) const {
    return std::string(stored);
}

std::optional<std::string> CodePage::encode(std::string_view text) const {
    return std::string(text);
}

}  // namespace is6cab
