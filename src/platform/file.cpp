#include "platform/file.hpp"

#include <utility>

// What a file is as a value, the same on every system; opening, the calls on it and closing
// are each system's own.
namespace is6cab {

File::File(File&& other) noexcept
    : handle_(std::exchange(other.handle_, NO_HANDLE)),
      last_error_(other.last_error_),
      regular_(std::exchange(other.regular_, std::nullopt)),
      identity_(std::exchange(other.identity_, std::nullopt)) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, NO_HANDLE);
        last_error_ = other.last_error_;
        regular_ = std::exchange(other.regular_, std::nullopt);
        identity_ = std::exchange(other.identity_, std::nullopt);
    }
    return *this;
}

File::~File() {
    close();
}

}  // namespace is6cab
