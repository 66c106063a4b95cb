#pragma once

// The set's lock held the way another command holds it, for the tests of what the lock keeps
// out. On POSIX a BSD flock through an open file description of the test's own, made here
// without the program's SetLock, so that the tests also show the program's lock to be the one
// other programs see. On Windows the program's own SetLock: the system's byte-range locks
// belong to the handle, so a lock held by another handle of this process keeps the program
// out as one held by another process does.

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/path.hpp"
#include "platform/set_lock.hpp"

namespace is6cab::testing {

class HeldLock {
  public:
    HeldLock(const std::filesystem::path& path, LockKind kind) {
#ifdef _WIN32
        EXPECT_EQ(lock_.take(to_internal_path(path.string()), kind), SetLock::Outcome::held)
            << path;
#else
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd_, 0) << path;
        const int operation = kind == LockKind::shared ? LOCK_SH : LOCK_EX;
        EXPECT_EQ(::flock(fd_, operation | LOCK_NB), 0) << path;
#endif
    }
    ~HeldLock() {
#ifndef _WIN32
        if (fd_ >= 0) ::close(fd_);
#endif
    }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

  private:
#ifdef _WIN32
    SetLock lock_;
#else
    int fd_ = -1;
#endif
};

// Whether a handle of its own could take `kind` on the file now (and let it go).
inline bool could_lock(const std::filesystem::path& path, LockKind kind) {
#ifdef _WIN32
    SetLock probe;
    return probe.take(to_internal_path(path.string()), kind) == SetLock::Outcome::held;
#else
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << path;
    const bool locked = ::flock(fd, (kind == LockKind::shared ? LOCK_SH : LOCK_EX) | LOCK_NB) == 0;
    ::close(fd);
    return locked;
#endif
}

}  // namespace is6cab::testing
