/*
 * Opens, reads, writes, locks and alters files through Win32 handles, and reports failures as
 * errno numbers. An open or create goes through observed_open, which shows the call to installed
 * hooks, and create_file; the handle then belongs to the File built on it. Transfers run through
 * transfer_all and on_file, most changes to the file through succeeded, and these record errors in
 * last_error_. failed() must directly follow the system call it reports, because it takes the
 * thread's last error. The kind and identity of the file are kept once known, until close() drops
 * them.
 */
#include "platform/file.hpp"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/file_calls.hpp"
#include "platform/io_hooks.hpp"
#include "platform/path.hpp"
#include "platform/windows/system_path.hpp"

namespace is6cab {

using file_calls::on_file;
using file_calls::succeeded;
using file_calls::transfer_all;

using windows::as_handle;
using windows::as_number;
using windows::failed;
using windows::SHARE_ALL;
using windows::system_path;

namespace {

// The most one ReadFile or WriteFile is asked to move.
constexpr std::size_t MOST_PER_CALL = std::size_t{1} << 30;

// An open call under the hooks, when they are installed: `make` returns the handle, or
// INVALID_HANDLE_VALUE with errno set.
template <typename Make>
HANDLE observed_open(IoCall call, Make make) {
    IoHooks* hooks = installed_io_hooks();
    if (!hooks) [[likely]]
        return make();
    // The observed lambda can return only 0 or -1, so the handle itself leaves through this
    // captured variable. The file's identity is filled in after the open, as it takes an open
    // handle to ask for it.
    HANDLE handle = INVALID_HANDLE_VALUE;
    observed_call(*hooks, call, [&] {
        handle = make();
        if (handle == INVALID_HANDLE_VALUE) return -1;
        call.file = identity_of_descriptor(as_number(handle));
        return 0;
    });
    return handle;
}

// CreateFileW with errno set from the system's error when it fails.
HANDLE create_file(const std::string& path, DWORD access, DWORD disposition, DWORD flags) {
    HANDLE handle = CreateFileW(system_path(path).c_str(), access, SHARE_ALL, nullptr, disposition,
                                flags | FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) failed();
    return handle;
}

DWORD access_of(OpenMode mode) {
    // A mode other than read_only asks for reading as well as writing, so a file that may be
    // written but not read does not open.
    return mode == OpenMode::read_only ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
}

std::optional<BY_HANDLE_FILE_INFORMATION> information_by_handle(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(handle, &information)) return std::nullopt;
    return information;
}

// The handle's type is asked first, so a pipe, console or device is turned down at once. A disk
// file whose information cannot be read is not plain either: without its attributes, a directory
// or reparse point could not be ruled out.
bool is_plain_file(HANDLE handle) {
    if (GetFileType(handle) != FILE_TYPE_DISK) return false;
    const auto information = information_by_handle(handle);
    return information && (information->dwFileAttributes &
                           (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

}  // namespace

std::optional<File> File::open(const std::string& path, OpenMode mode, int* error) {
    const std::string native = to_native_path(path);
    HANDLE handle = observed_open({.kind = IoCallKind::open, .path = native, .mode = mode}, [&] {
        HANDLE opened = create_file(path, access_of(mode), OPEN_EXISTING, 0);
        // A directory does not open as a file: as for a missing file, with its own number.
        if (opened == INVALID_HANDLE_VALUE && errno == EACCES) {
            // CreateFileW without backup semantics refuses a directory with the same access error
            // as a file the user may not open, so the attributes decide between them. This happens
            // inside the observed call, so that errno is already EISDIR when the lambda returns.
            const auto information = windows::information_of(path, true);
            if (information && (information->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                errno = EISDIR;
        }
        return opened;
    });
    if (handle == INVALID_HANDLE_VALUE) {
        if (error) *error = errno;
        return std::nullopt;
    }
    return File(as_number(handle));
}

// Both out parameters are required here, while open and create accept a null error. On nullopt,
// *not_regular tells the two cases apart: true with *error 0 for something that opened but is no
// plain file, false with the errno number when the open failed. On success *error is left as it
// was.
std::optional<File> File::open_regular(const std::string& path, OpenMode mode, int* error,
                                       bool* not_regular) {
    *not_regular = false;
    const std::string native = to_native_path(path);
    HANDLE handle = observed_open({.kind = IoCallKind::open, .path = native, .mode = mode}, [&] {
        // The reparse point itself is opened, never what it leads to.
        return create_file(path, access_of(mode), OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS);
    });
    if (handle == INVALID_HANDLE_VALUE) {
        *error = errno;
        return std::nullopt;
    }
    // The check is made on the open handle and not on the path, so it speaks of the very file that
    // is returned, even if the name is given to another meanwhile. No File owns the handle yet, so
    // it is closed by hand.
    if (!is_plain_file(handle)) {
        *error = 0;
        *not_regular = true;
        CloseHandle(handle);
        return std::nullopt;
    }
    return File(as_number(handle));
}

std::optional<File> File::create(const std::string& path, CreateFlags create, int* error) {
    // Append access leaves out FILE_WRITE_DATA, which GENERIC_WRITE would bring in: with
    // FILE_APPEND_DATA alone the system puts each write at the end of the file.
    // FILE_WRITE_ATTRIBUTES has to be asked for separately then, as set_times and set_read_only
    // need it.
    DWORD access =
        create.append ? FILE_APPEND_DATA | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE : GENERIC_WRITE;
    if (create.read_write) access |= GENERIC_READ;
    // Exclusive outranks truncate: CREATE_NEW fails if the name exists, so there is never old
    // content to drop. Otherwise CREATE_ALWAYS empties an existing file and OPEN_ALWAYS keeps its
    // bytes.
    const DWORD disposition = create.exclusive  ? CREATE_NEW
                              : create.truncate ? CREATE_ALWAYS
                                                : OPEN_ALWAYS;
    const std::string native = to_native_path(path);
    HANDLE handle = observed_open({.kind = IoCallKind::create, .path = native, .create = create},
                                  [&] { return create_file(path, access, disposition, 0); });
    if (handle == INVALID_HANDLE_VALUE) {
        if (error) *error = errno;
        return std::nullopt;
    }
    return File(as_number(handle));
}

namespace {

// Splits the position into the two 32-bit halves the system takes: 0x100000005 gives Offset 5 and
// OffsetHigh 1. The handles are opened without FILE_FLAG_OVERLAPPED, so the structure only carries
// the position and the call still waits for its end.
OVERLAPPED at_position(std::uint64_t position) {
    OVERLAPPED overlapped{};
    overlapped.Offset = static_cast<DWORD>(position);
    overlapped.OffsetHigh = static_cast<DWORD>(position >> 32);
    return overlapped;
}

// The cap keeps the count within a DWORD and the number moved within the int that the transfer
// lambdas return: of 3 GiB left, one call is asked for 1 GiB.
DWORD piece_of(std::size_t count) {
    return static_cast<DWORD>(std::min(count, MOST_PER_CALL));
}

}  // namespace

// Each step starts `done` bytes into both the file and the buffer. The hooks are told the whole
// remaining length, though the system call may be asked for less by piece_of.
std::size_t File::read_at(std::uint64_t position, void* buffer, std::size_t count) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    return transfer_all(count, last_error_, [&](std::size_t done) {
        const auto call = [&] {
            return IoCall{.kind = IoCallKind::read,
                          .offset = position + done,
                          .length = count - done,
                          .bytes = {bytes + done, count - done}};
        };
        return on_file(handle_, call, [&]() -> int {
            OVERLAPPED overlapped = at_position(position + done);
            DWORD moved = 0;
            if (!ReadFile(as_handle(handle_), bytes + done, piece_of(count - done), &moved,
                          &overlapped)) {
                // A read with an explicit position at or past the end fails with this error
                // instead of moving 0 bytes. It is turned into 0, so that the end of the file is
                // not reported as a failure.
                if (GetLastError() == ERROR_HANDLE_EOF) return 0;
                return failed();
            }
            return static_cast<int>(moved);
        });
    });
}

std::size_t File::write_at(std::uint64_t position, const void* buffer, std::size_t count) {
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    return transfer_all(count, last_error_, [&](std::size_t done) {
        const auto call = [&] {
            return IoCall{.kind = IoCallKind::write,
                          .offset = position + done,
                          .length = count - done,
                          .bytes = {bytes + done, count - done}};
        };
        return on_file(handle_, call, [&]() -> int {
            OVERLAPPED overlapped = at_position(position + done);
            DWORD moved = 0;
            if (!WriteFile(as_handle(handle_), bytes + done, piece_of(count - done), &moved,
                           &overlapped))
                return failed();
            return static_cast<int>(moved);
        });
    });
}

// Writes at the handle's own file pointer, so it also serves pipes and consoles, which have no
// positions; the hooks get `sequential` in place of an offset. Positioned transfers on the same
// handle move that pointer too, so it does not stay where the last write_next ended.
std::size_t File::write_next(const void* buffer, std::size_t count) {
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    return transfer_all(count, last_error_, [&](std::size_t done) {
        const auto call = [&] {
            return IoCall{.kind = IoCallKind::write,
                          .length = count - done,
                          .sequential = true,
                          .bytes = {bytes + done, count - done}};
        };
        return on_file(handle_, call, [&]() -> int {
            DWORD moved = 0;
            if (!WriteFile(as_handle(handle_), bytes + done, piece_of(count - done), &moved,
                           nullptr))
                return failed();
            return static_cast<int>(moved);
        });
    });
}

// The answer is worked out once and kept in regular_ until close().
bool File::is_regular() {
    if (!regular_) {
        // A console, a pipe or a device has no positions; a file whose type cannot be
        // told counts as one.
        const DWORD type = GetFileType(as_handle(handle_));
        regular_ = type == FILE_TYPE_DISK || type == FILE_TYPE_UNKNOWN;
    }
    return *regular_;
}

// The system has no in-file copy between two handles: the caller moves the bytes.
std::uint64_t File::copy_to(std::uint64_t, File&, std::uint64_t, std::uint64_t) {
    return 0;
}

std::optional<std::uint64_t> File::length() {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(as_handle(handle_), &size)) {
        failed();
        last_error_ = errno;
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(size.QuadPart);
}

bool File::truncate(std::uint64_t length) {
    // The end is set directly, without moving the file pointer as SetEndOfFile would require. A
    // length beyond the present end makes the file longer.
    return succeeded(handle_, {.kind = IoCallKind::truncate, .length = length}, last_error_, [&] {
        FILE_END_OF_FILE_INFO end{};
        end.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
        return SetFileInformationByHandle(as_handle(handle_), FileEndOfFileInfo, &end, sizeof end)
                   ? 0
                   : failed();
    });
}

bool File::sync() {
    return succeeded(handle_, {.kind = IoCallKind::sync}, last_error_,
                     [&] { return FlushFileBuffers(as_handle(handle_)) ? 0 : failed(); });
}

// True means that the caller may go on, not that a lock is held: a file system without locks gives
// true as well. The system's error comes back in a variable of its own and is translated only for
// a real refusal.
bool File::try_lock() {
    DWORD error = 0;
    if (windows::lock_far_byte(as_handle(handle_), true, &error) ||
        windows::file_system_has_no_locks(error))
        return true;
    last_error_ = windows::error_number_of(error);
    return false;
}

void File::close() {
    // The exchange marks the File as closed, so a second close() does nothing to the handle. The
    // kept kind and identity described that handle's file and must go with it.
    if (handle_ != NO_HANDLE) CloseHandle(as_handle(std::exchange(handle_, NO_HANDLE)));
    regular_.reset();
    identity_.reset();
}

// Only a successful answer is kept; after a failure the next call asks the system again.
std::optional<File::Identity> File::identity() {
    if (identity_) return identity_;
    identity_ = identity_of_descriptor(handle_);
    if (!identity_) {
        failed();
        last_error_ = errno;
    }
    return identity_;
}

bool File::set_times(std::int64_t seconds) {
    const FILETIME time = windows::file_time_of(seconds);
    // The null pointer leaves the creation time alone; the last access and last write times both
    // become `time`.
    return succeeded(handle_, {.kind = IoCallKind::set_attributes}, last_error_, [&] {
        return SetFileTime(as_handle(handle_), nullptr, &time, &time) ? 0 : failed();
    });
}

namespace {

// On failure the callers call failed() next, so nothing here may disturb the last error.
std::optional<DWORD> attributes_by_handle(HANDLE handle) {
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic))
        return std::nullopt;
    return basic.FileAttributes;
}

// Sets the file's attributes, leaving its times as they are (0 keeps a time).
int set_attributes(HANDLE handle, DWORD attributes) {
    // In this structure an attribute value of 0 means no change, just as a time of 0 does. A file
    // whose sole attribute was read-only would come here with 0 and stay read-only, so
    // FILE_ATTRIBUTE_NORMAL is sent instead.
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
    return SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic) ? 0 : failed();
}

}  // namespace

// Only the read-only attribute is applied; the others stay as they are.
bool File::set_read_only(bool read_only) {
    const std::optional<DWORD> old_attributes = attributes_by_handle(as_handle(handle_));
    if (!old_attributes) {
        failed();
        last_error_ = errno;
        return false;
    }
    const DWORD attributes = read_only ? (*old_attributes | FILE_ATTRIBUTE_READONLY)
                                       : (*old_attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
    // With nothing to change, no system call is made and the hooks see none.
    if (attributes == *old_attributes) return true;
    return succeeded(handle_, {.kind = IoCallKind::set_attributes}, last_error_,
                     [&] { return set_attributes(as_handle(handle_), attributes); });
}

// The permission bits stand for the read-only attribute: 0444 with it, 0666 without.
std::optional<std::uint32_t> File::permission_bits() {
    const std::optional<DWORD> attributes = attributes_by_handle(as_handle(handle_));
    if (!attributes) {
        failed();
        last_error_ = errno;
        return std::nullopt;
    }
    return (*attributes & FILE_ATTRIBUTE_READONLY) ? 0444u : 0666u;
}

bool File::set_permission_bits(std::uint32_t bits) {
    // One write bit for anybody is enough to keep the file writable: 0644 & 0222 is 0200, so the
    // attribute is cleared, and permission_bits then gives 0666. 0444 and 0555 both leave 0 and
    // set it.
    return set_read_only((bits & 0222) == 0);
}

}  // namespace is6cab
