/*
 * Works on one open file through its POSIX descriptor: opening by path, positioned and sequential
 * transfers, copying inside the kernel, locking and attributes. The opening functions return a
 * File only once they hold a descriptor, and otherwise give the error number through `error`.
 * Opens, reads, writes, truncation, syncs and attribute changes pass the test hooks; plain queries
 * by fstat go straight to the kernel. A method that fails mostly leaves its number in last_error_,
 * but copy_to and is_regular do not. The file's kind and identity are remembered after the first
 * answer, so they hold for one descriptor and are dropped by close().
 */
#include "platform/file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/file_calls.hpp"
#include "platform/io_hooks.hpp"
#include "platform/path.hpp"
#include "platform/posix/lock_calls.hpp"

namespace is6cab {

using file_calls::on_file;
using file_calls::succeeded;
using file_calls::transfer_all;

namespace {

// An open call under the hooks, when they are installed: `make` returns the descriptor, or
// a negative number with errno set.
template <typename Make>
int observed_open(IoCall call, Make make) {
    IoHooks* hooks = installed_io_hooks();
    if (!hooks) [[likely]]
        return make();
    // Stays -1 when the hooks refuse the call, because `make` is then not run; errno holds the
    // number they chose.
    int fd = -1;
    observed_call(*hooks, call, [&] {
        fd = make();
        // Filled in inside the call, so that `after`, which runs before observed_call returns,
        // already sees which file was opened.
        if (fd >= 0) call.file = identity_of_descriptor(fd);
        return fd;
    });
    return fd;
}

}  // namespace

// Follows symbolic links and takes anything but a directory. The directory check is part of the
// observed call, so the hooks see such an open as failed with EISDIR and not as a success closed
// later.
std::optional<File> File::open(const std::string& path, OpenMode mode, int* error) {
    const int flags = (mode == OpenMode::read_only ? O_RDONLY : O_RDWR) | O_CLOEXEC;
    const std::string native = to_native_path(path);
    const int fd = observed_open({.kind = IoCallKind::open, .path = native, .mode = mode}, [&] {
        const int opened = ::open(native.c_str(), flags);
        // A directory opens read-only on POSIX, but it is no file to read: it cannot be
        // opened, as for a missing file.
        struct stat status {};
        if (opened >= 0 && ::fstat(opened, &status) == 0 && S_ISDIR(status.st_mode)) {
            ::close(opened);
            // Set after the close, which could change errno itself.
            errno = EISDIR;
            return -1;
        }
        return opened;
    });
    if (fd < 0) {
        if (error) *error = errno;
        return std::nullopt;
    }
    return File(fd);
}

// Opens only a plain file. `error` and `not_regular` are written without a null check, so both
// must point somewhere. O_NOFOLLOW refuses a link as the last part of the path only, and
// O_NONBLOCK keeps the open from waiting on a FIFO that has no writer.
std::optional<File> File::open_regular(const std::string& path, OpenMode mode, int* error,
                                       bool* not_regular) {
    *not_regular = false;
    const int flags =
        (mode == OpenMode::read_only ? O_RDONLY : O_RDWR) | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    const std::string native = to_native_path(path);
    const int fd = observed_open({.kind = IoCallKind::open, .path = native, .mode = mode},
                                 [&] { return ::open(native.c_str(), flags); });
    if (fd < 0) {
        *error = errno;
        // A symbolic link (ELOOP) or a directory opened for writing (EISDIR).
        *not_regular = errno == ELOOP || errno == EISDIR;
        return std::nullopt;
    }
    // A FIFO, or a directory opened read-only, gets this far. The descriptor is asked, not the
    // path, so the answer is about the very file that was opened even if the name has since moved
    // to another.
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        *error = errno;
        *not_regular = true;
        ::close(fd);
        return std::nullopt;
    }
    // Reads and writes of a regular file wait as they would without the flag; it goes all
    // the same, for a plain handle.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return File(fd);
}

// Unlike DirectoryHandle::create_file, this follows links, and O_TRUNC empties an existing file as
// part of the open itself. With `exclusive` an existing name fails with EEXIST. The mode 0666 is
// narrowed by the process's umask.
std::optional<File> File::create(const std::string& path, CreateFlags create, int* error) {
    int flags = O_CREAT | O_CLOEXEC | (create.read_write ? O_RDWR : O_WRONLY);
    if (create.truncate) flags |= O_TRUNC;
    if (create.append) flags |= O_APPEND;
    if (create.exclusive) flags |= O_EXCL;
    const std::string native = to_native_path(path);
    const int fd = observed_open({.kind = IoCallKind::create, .path = native, .create = create},
                                 [&] { return ::open(native.c_str(), flags, 0666); });
    if (fd < 0) {
        if (error) *error = errno;
        return std::nullopt;
    }
    return File(fd);
}

// `done` counts the bytes already moved, and each call asks for the rest: with count 100 and done
// 40 it reads 60 bytes at position + 40 into buffer + 40. pread leaves the descriptor's own
// position alone, so this does not disturb write_next.
std::size_t File::read_at(std::uint64_t position, void* buffer, std::size_t count) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    return transfer_all(count, last_error_, [&](std::size_t done) {
        const auto call = [&] {
            return IoCall{.kind = IoCallKind::read,
                          .offset = position + done,
                          .length = count - done,
                          .bytes = {bytes + done, count - done}};
        };
        return on_file(handle_, call, [&] {
            return ::pread(handle_, bytes + done, count - done,
                           static_cast<off_t>(position + done));
        });
    });
}

// Resumes after a partial write just as read_at does after a partial read, and also leaves the
// descriptor's position where it was.
std::size_t File::write_at(std::uint64_t position, const void* buffer, std::size_t count) {
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    return transfer_all(count, last_error_, [&](std::size_t done) {
        const auto call = [&] {
            return IoCall{.kind = IoCallKind::write,
                          .offset = position + done,
                          .length = count - done,
                          .bytes = {bytes + done, count - done}};
        };
        return on_file(handle_, call, [&] {
            return ::pwrite(handle_, bytes + done, count - done,
                            static_cast<off_t>(position + done));
        });
    });
}

// Writes at the descriptor's own position, which each write moves on by the bytes written. After a
// partial write only the buffer pointer and the remaining count need adjusting, and the hooks get
// `sequential` in place of an offset.
std::size_t File::write_next(const void* buffer, std::size_t count) {
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    return transfer_all(count, last_error_, [&](std::size_t done) {
        const auto call = [&] {
            return IoCall{.kind = IoCallKind::write,
                          .length = count - done,
                          .sequential = true,
                          .bytes = {bytes + done, count - done}};
        };
        return on_file(handle_, call, [&] { return ::write(handle_, bytes + done, count - done); });
    });
}

bool File::is_regular() {
    if (!regular_) {
        struct stat info {};
        // A file that fstat cannot examine counts as regular, and that answer too is kept until
        // close().
        regular_ = ::fstat(handle_, &info) != 0 || S_ISREG(info.st_mode);
    }
    return *regular_;
}

// Returns how many bytes the kernel copied, which may be fewer than `count` or none at all; the
// caller must move the rest by other means, starting at that many bytes past both positions. No
// error is recorded.
std::uint64_t File::copy_to(std::uint64_t position, File& destination,
                            std::uint64_t destination_position, std::uint64_t count) {
    std::uint64_t done = 0;
    // Under the tests' hooks every byte moves through a read and a write they see.
    if (installed_io_hooks()) return 0;
#ifdef __linux__
    // Ranges that overlap in one file, files on two file systems, or a kernel without the
    // call: it refuses, and the caller copies instead.
    while (done < count) {
        // Passing offsets by pointer leaves both descriptors' own positions unmoved. They are
        // worked out anew from `done` each round, so a short copy goes on where it stopped.
        auto in = static_cast<off_t>(position + done);
        auto out = static_cast<off_t>(destination_position + done);
        // At most 1 GiB is asked for at a time: 2.5 GiB takes requests of 1, 1 and 0.5 GiB when
        // each is served in full.
        const auto asked =
            static_cast<std::size_t>(std::min<std::uint64_t>(count - done, std::uint64_t{1} << 30));
        ssize_t n = ::copy_file_range(handle_, &in, destination.handle_, &out, asked, 0);
        if (n < 0 && errno == EINTR) continue;
        // Zero means the source has ended; without this stop the loop would never finish for a
        // `count` that reaches past the end.
        if (n <= 0) break;
        done += static_cast<std::uint64_t>(n);
    }
#else
    (void)position;
    (void)destination;
    (void)destination_position;
    (void)count;
#endif
    return done;
}

std::optional<std::uint64_t> File::length() {
    struct stat info {};
    if (::fstat(handle_, &info) != 0) {
        last_error_ = errno;
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(info.st_size);
}

// A greater length extends the file with zero bytes. The descriptor's position does not follow, so
// a later write_next still starts where the last one ended, unless the file was opened to append.
bool File::truncate(std::uint64_t length) {
    return succeeded(handle_, {.kind = IoCallKind::truncate, .length = length}, last_error_,
                     [&] { return ::ftruncate(handle_, static_cast<off_t>(length)); });
}

// Flushes the file itself, not the directory entry that names it; after a create or rename,
// sync_directory_of does that part.
bool File::sync() {
    return succeeded(handle_, {.kind = IoCallKind::sync}, last_error_,
                     [&] { return ::fsync(handle_); });
}

// True also when the file system has no locks, so success does not prove that others are kept out.
bool File::try_lock() {
    const int error = posix::lock_without_waiting(handle_, true);
    if (error == 0 || posix::file_system_has_no_locks(error)) return true;
    last_error_ = error;
    return false;
}

void File::close() {
    // The handle becomes -1 before the descriptor is closed, so a second close() does nothing and
    // cannot hit a reused number.
    if (handle_ >= 0) ::close(std::exchange(handle_, -1));
    regular_.reset();
    identity_.reset();
}

// Device and inode together tell files apart, and they stay the same while the file is open, so
// one fstat is enough. DirectoryHandle may have filled this in already.
std::optional<File::Identity> File::identity() {
    if (identity_) return identity_;
    struct stat info {};
    if (::fstat(handle_, &info) != 0) {
        last_error_ = errno;
        return std::nullopt;
    }
    identity_ =
        Identity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
    return identity_;
}

bool File::set_times(std::int64_t seconds) {
    // Access and modification time get the same whole second, with no nanoseconds.
    const struct timespec times[2] = {{static_cast<time_t>(seconds), 0},
                                      {static_cast<time_t>(seconds), 0}};
    return succeeded(handle_, {.kind = IoCallKind::set_attributes}, last_error_,
                     [&] { return ::futimens(handle_, times); });
}

bool File::set_read_only(bool read_only) {
    struct stat info {};
    if (::fstat(handle_, &info) != 0) {
        last_error_ = errno;
        return false;
    }
    // Keeps the permission, set-user, set-group and sticky bits and drops the file type. Going
    // read-only and back does not restore everything: 0664 becomes 0444, then 0644, since only the
    // owner's write bit is given back.
    const mode_t old_mode = info.st_mode & 07777;
    const mode_t mode = read_only ? (old_mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH))
                                  : (old_mode | S_IWUSR);
    // A change to the same bits would change nothing but the status time, except that it
    // may clear a set-user or set-group bit: with those it is made all the same.
    if (mode == old_mode && (mode & (S_ISUID | S_ISGID)) == 0) return true;
    return succeeded(handle_, {.kind = IoCallKind::set_attributes}, last_error_,
                     [&] { return ::fchmod(handle_, mode); });
}

std::optional<std::uint32_t> File::permission_bits() {
    struct stat info {};
    if (::fstat(handle_, &info) != 0) {
        last_error_ = errno;
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(info.st_mode & 07777);
}

// Takes what permission_bits returned, which brings back a mode exactly where set_read_only could
// not. fchmod is not subject to the umask.
bool File::set_permission_bits(std::uint32_t bits) {
    return succeeded(handle_, {.kind = IoCallKind::set_attributes}, last_error_,
                     [&] { return ::fchmod(handle_, static_cast<mode_t>(bits & 07777)); });
}

}  // namespace is6cab
