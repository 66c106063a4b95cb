#pragma once

#include <cstdint>
#include <string>

// The lock that keeps commands on one cabinet set apart. It is held on the set's header file
// itself, not on a file of its own: shared by a command that only reads, exclusive by an edit
// and by a run that recovers an interrupted edit. It never waits. On POSIX it is a BSD flock,
// held by the open file description, so that the program's other opens and closes of the
// header leave it alone; on Windows a LockFileEx range past any data the file can hold, so
// that the program's own reads and writes of the header are never refused by it.
namespace is6cab {

enum class LockKind { shared, exclusive };

class SetLock {
  public:
    enum class Outcome {
        held,         // on the file that the path names now
        no_locks,     // the file system keeps no locks: the run goes on without one
        in_use,       // another process holds a lock that keeps this one out
        cannot_open,  // the path names no file that opens (error() says why), or no regular file
        failed,       // a call to take the lock failed for another reason (error() says why)
    };

    SetLock() = default;
    SetLock(SetLock&& other) noexcept;
    SetLock& operator=(SetLock&& other) noexcept;
    SetLock(const SetLock&) = delete;
    SetLock& operator=(const SetLock&) = delete;
    ~SetLock();

    // Lets any lock held go, then takes `kind` on the file `path` names (the program's
    // backslash form, links followed). An edit replaces the header by renaming a new file into
    // its place: a lock taken on a file that the path no longer names is let go and taken
    // again on the new one, a few times, before the set counts as in use.
    Outcome take(const std::string& path, LockKind kind);
    void release();

    bool held() const { return handle_ != -1; }
    LockKind kind() const { return kind_; }
    // The system error number of the call that failed, when take gave cannot_open (0 for a
    // file that is no regular file) or failed.
    int error() const { return error_; }

  private:
    std::intptr_t handle_ = -1;  // the system's handle, opaque
    LockKind kind_ = LockKind::shared;
    int error_ = 0;
};

}  // namespace is6cab
