#include "platform/set_lock.hpp"

#include <cerrno>
#include <utility>

#include "platform/filesystem.hpp"
#include "platform/windows/system_path.hpp"

namespace is6cab {

using windows::as_handle;
using windows::as_number;

namespace {

// How often a lock is taken again after the file it was taken on was renamed away: each
// time means an edit ended in between, so a few are enough to tell a busy set.
constexpr int ATTEMPTS = 4;

// A header that may not be written is still locked through a handle that reads.
HANDLE open_for_lock(const std::string& path, LockKind kind) {
    const std::wstring system = windows::system_path(path);
    if (kind == LockKind::exclusive) {
        HANDLE handle = CreateFileW(system.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    windows::SHARE_ALL, nullptr, OPEN_EXISTING, 0, nullptr);
        if (handle != INVALID_HANDLE_VALUE || GetLastError() != ERROR_ACCESS_DENIED) return handle;
    }
    return CreateFileW(system.c_str(), GENERIC_READ, windows::SHARE_ALL, nullptr, OPEN_EXISTING, 0,
                       nullptr);
}

}  // namespace

void SetLock::release() {
    // The lock belongs to this handle alone: closing it lets the lock go.
    if (handle_ != -1) CloseHandle(as_handle(std::exchange(handle_, -1)));
}

SetLock::Outcome SetLock::take(const std::string& path, LockKind kind) {
    release();
    kind_ = kind;
    error_ = 0;
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        HANDLE handle = open_for_lock(path, kind);
        if (handle == INVALID_HANDLE_VALUE) {
            error_ = windows::error_number_of(GetLastError());
            return Outcome::cannot_open;
        }
        BY_HANDLE_FILE_INFORMATION locked{};
        if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &locked) ||
            (locked.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            CloseHandle(handle);
            return Outcome::cannot_open;
        }
        DWORD error = 0;
        if (!windows::lock_far_byte(handle, kind == LockKind::exclusive, &error)) {
            CloseHandle(handle);
            if (windows::file_system_has_no_locks(error)) return Outcome::no_locks;
            if (error == ERROR_LOCK_VIOLATION) return Outcome::in_use;
            error_ = windows::error_number_of(error);
            return Outcome::failed;
        }
        // The lock counts only on the file that the path still names once it is held.
        const File::Identity held{
            locked.dwVolumeSerialNumber,
            (std::uint64_t{locked.nFileIndexHigh} << 32) | locked.nFileIndexLow};
        if (identity_of(path) == held) {
            handle_ = as_number(handle);
            return Outcome::held;
        }
        CloseHandle(handle);
    }
    return Outcome::in_use;
}

}  // namespace is6cab
