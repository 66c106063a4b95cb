#pragma once

#include <sys/file.h>

#include <cerrno>

// What the POSIX part's locks share: the set's lock (set_lock.cpp) and a file's own
// (file.cpp) are each a BSD flock that never waits.
namespace is6cab::posix {

// The file system keeps no locks: a lock call refused with one of these is no failure, and
// no command there locks.
inline bool file_system_has_no_locks(int error) {
    return error == ENOLCK || error == EOPNOTSUPP || error == ENOTSUP || error == EINVAL;
}

// Another process holds a lock that keeps this one out.
inline bool held_elsewhere(int error) {
    return error == EWOULDBLOCK || error == EAGAIN;
}

// 0, or the system error number the lock was refused with.
inline int lock_without_waiting(int fd, bool exclusive) {
    const int operation = (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    while (::flock(fd, operation) != 0)
        if (errno != EINTR) return errno;
    return 0;
}

}  // namespace is6cab::posix
