#include "platform/code_page.hpp"

#include <utility>

// What every system's converters share: moving them, the handles going with the object.
namespace is6cab {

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

}  // namespace is6cab
