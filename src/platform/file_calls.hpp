#pragma once

// The parts of the file and name calls that are the same on every system: each system's
// file.cpp and filesystem.cpp make their own calls through them. Only src/platform's
// implementations include this.

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "platform/io_hooks.hpp"

namespace is6cab::file_calls {

// Repeats `transfer(done)`, one system call that moves bytes from `done` on and returns how
// many it moved (negative with errno set when it fails), until `count` bytes have moved, a call
// moves none, or one fails other than by an interruption; the failure's number goes to
// `error`. Returns the bytes moved.
template <typename Transfer>
std::size_t transfer_all(std::size_t count, int& error, Transfer transfer) {
    // The number a short transfer leaves is this call's own, never one of an earlier call.
    error = 0;
    std::size_t done = 0;
    while (done < count) {
        const auto n = transfer(done);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

// One call on the open file `handle` under the hooks, when they are installed: `describe`
// tells the hooks what it does (asked only then), `make` makes it.
template <typename Describe, typename Make>
auto on_file(std::intptr_t handle, Describe describe, Make make) -> decltype(make()) {
    IoHooks* hooks = installed_io_hooks();
    if (!hooks) [[likely]]
        return make();
    IoCall call = describe();
    call.file = identity_of_descriptor(handle);
    return observed_call(*hooks, call, make);
}

// A call that returns 0 on success, as a bool; the failure's number goes to `error`.
template <typename Make>
bool succeeded(std::intptr_t handle, const IoCall& call, int& error, Make make) {
    if (on_file(
            handle, [&] { return call; }, make) == 0)
        return true;
    error = errno;
    return false;
}

// A call on names under the hooks, when they are installed; `make` returns 0 or fails with
// errno set. 0 on success, else the system error number.
template <typename Make>
int named_call(const IoCall& call, Make make) {
    IoHooks* hooks = installed_io_hooks();
    if (!hooks) [[likely]]
        return make() == 0 ? 0 : errno;
    IoCall observed = call;
    return observed_call(*hooks, observed, make) == 0 ? 0 : errno;
}

}  // namespace is6cab::file_calls
