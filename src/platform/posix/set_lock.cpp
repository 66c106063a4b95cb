#include "platform/set_lock.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/path.hpp"
#include "platform/posix/lock_calls.hpp"

namespace is6cab {
namespace {

// How often a lock is taken again after the file it was taken on was renamed away: each
// time means an edit ended in between, so a few are enough to tell a busy set.
constexpr int ATTEMPTS = 4;

// Some file systems (NFS) grant an exclusive lock only through a handle open for writing; a
// header that may not be written is still locked through one that reads. Never waits on a
// FIFO or device: O_NONBLOCK.
int open_for_lock(const std::string& native, LockKind kind) {
    constexpr int FLAGS = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    if (kind == LockKind::exclusive) {
        const int fd = ::open(native.c_str(), O_RDWR | FLAGS);
        if (fd >= 0 || (errno != EACCES && errno != EPERM && errno != EROFS)) return fd;
    }
    return ::open(native.c_str(), O_RDONLY | FLAGS);
}

}  // namespace

void SetLock::release() {
    // The lock belongs to this handle alone: closing it lets the lock go.
    if (handle_ >= 0) ::close(std::exchange(handle_, -1));
}

SetLock::Outcome SetLock::take(const std::string& path, LockKind kind) {
    release();
    kind_ = kind;
    error_ = 0;
    const std::string native = to_native_path(path);
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        const int fd = open_for_lock(native, kind);
        if (fd < 0) {
            error_ = errno;
            return Outcome::cannot_open;
        }
        struct stat locked {};
        if (::fstat(fd, &locked) != 0) {
            error_ = errno;
            ::close(fd);
            return Outcome::failed;
        }
        if (!S_ISREG(locked.st_mode)) {
            ::close(fd);
            return Outcome::cannot_open;
        }
        if (const int error = posix::lock_without_waiting(fd, kind == LockKind::exclusive);
            error != 0) {
            ::close(fd);
            if (posix::file_system_has_no_locks(error)) return Outcome::no_locks;
            if (posix::held_elsewhere(error)) return Outcome::in_use;
            error_ = error;
            return Outcome::failed;
        }
        // The lock counts only on the file that the path still names once it is held.
        struct stat named {};
        const bool looked = ::stat(native.c_str(), &named) == 0;
        if (looked && named.st_dev == locked.st_dev && named.st_ino == locked.st_ino) {
            handle_ = fd;
            return Outcome::held;
        }
        const int error = looked ? 0 : errno;
        ::close(fd);
        // Only a name that now leads elsewhere, or nowhere, is taken again.
        if (error != 0 && error != ENOENT) {
            error_ = error;
            return Outcome::failed;
        }
    }
    return Outcome::in_use;
}

}  // namespace is6cab
