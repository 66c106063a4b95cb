#include "platform/set_lock.hpp"

#include <utility>

// What a lock is as a value, the same on every system; taking and letting go are each
// system's own.
namespace is6cab {

SetLock::SetLock(SetLock&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), kind_(other.kind_), error_(other.error_) {}

SetLock& SetLock::operator=(SetLock&& other) noexcept {
    if (this != &other) {
        release();
        handle_ = std::exchange(other.handle_, -1);
        kind_ = other.kind_;
        error_ = other.error_;
    }
    return *this;
}

SetLock::~SetLock() {
    release();
}

}  // namespace is6cab
