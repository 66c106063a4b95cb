#pragma once

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/file.hpp"

// A seam for the tests, and for nothing else: installed hooks see every call by which the
// program reads or changes a file, and may make any of them fail, so that a test can replay
// what a power cut would leave or give an edit an I/O error at any call. With no hooks
// installed (the program always) each such call costs one predictable branch, and while
// hooks are installed the kernel's in-file copy is not used, so that every byte that moves
// passes through a read and a write the hooks see.
namespace is6cab {

enum class IoCallKind {
    open,            // File::open, File::open_regular
    create,          // File::create, DirectoryHandle::create_file
    read,            // one pread
    write,           // one pwrite, or one write of write_next
    truncate,        // ftruncate to `length`
    sync,            // fsync of an open file
    sync_directory,  // fsync of the directory `path`
    rename,          // `path` becomes `to`
    remove,          // unlink of `path`
    make_directory,  // mkdir of `path`
    set_attributes,  // times or permission bits of an open file
};

struct IoCall {
    IoCallKind kind = IoCallKind::open;
    // The native path of open, create, rename (its source), remove, make_directory and
    // sync_directory (the directory itself); a relative path is taken from the working
    // directory. A file created through a directory handle is named from that directory
    // as the system tells it.
    std::string_view path{};
    std::string_view to{};  // rename's target, native
    // The file a call on an open file works on; after open and create, the file opened
    // (none when the open failed).
    std::optional<File::Identity> file{};
    OpenMode mode = OpenMode::read_only;  // open
    CreateFlags create{};                 // create
    // read and write: where, and how many bytes were asked for; truncate: the new length.
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    bool sequential = false;  // a write of write_next, which has no offset of its own
    // write: the bytes to write, and after the call those written; read, after the call:
    // the bytes read.
    std::span<const std::uint8_t> bytes{};
    // After the call: 0, or the system error number it failed with.
    int error = 0;
};

// Both are called from whichever thread makes the call (the chunk pipeline writes from
// worker threads), so an implementation guards its own state.
class IoHooks {
  public:
    virtual ~IoHooks() = default;
    // Before the call is made: 0 lets it go ahead; a system error number (EIO, ENOSPC)
    // makes it fail with that number without being made, and `after` is then not called.
    virtual int before(const IoCall& call) = 0;
    // After the call was made, whether it succeeded or not.
    virtual void after(const IoCall& call) = 0;
};

namespace io_hooks_detail {
extern std::atomic<IoHooks*> installed;
}

// The hooks in place, or none.
inline IoHooks* installed_io_hooks() {
    return io_hooks_detail::installed.load(std::memory_order_acquire);
}

// Puts `hooks` in place (nullptr takes them away) and returns the ones that were. Hooks are
// installed around a whole run, never while it makes calls, and outlive it.
IoHooks* install_io_hooks(IoHooks* hooks);

// Installs hooks for the life of the object, and puts the previous ones back after.
class ScopedIoHooks {
  public:
    explicit ScopedIoHooks(IoHooks& hooks) : previous_(install_io_hooks(&hooks)) {}
    ~ScopedIoHooks() { install_io_hooks(previous_); }
    ScopedIoHooks(const ScopedIoHooks&) = delete;
    ScopedIoHooks& operator=(const ScopedIoHooks&) = delete;

  private:
    IoHooks* previous_;
};

// Makes one system call under the hooks: `make` returns a negative number with errno set
// when it fails. The hooks may fail it before it is made (errno is then their number), and
// see it after with `error` set; for a read or a write, `bytes` is cut to the bytes moved.
// errno keeps the call's own number for the caller.
template <typename Make>
auto observed_call(IoHooks& hooks, IoCall& call, Make make) -> decltype(make()) {
    if (const int refused = hooks.before(call); refused != 0) {
        errno = refused;
        return -1;
    }
    const auto result = make();
    const int error = result < 0 ? errno : 0;
    call.error = error;
    if (call.kind == IoCallKind::read || call.kind == IoCallKind::write)
        call.bytes = call.bytes.first(result < 0 ? 0 : static_cast<std::size_t>(result));
    hooks.after(call);
    errno = error;
    return result;
}

// The identity of a file by the system's open handle, for the hooks; none when the system
// cannot tell.
std::optional<File::Identity> identity_of_descriptor(std::intptr_t handle);

}  // namespace is6cab
