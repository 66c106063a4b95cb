#include "platform/directory_handle.hpp"

#include <cerrno>
#include <utility>

#include "platform/io_hooks.hpp"
#include "platform/path.hpp"
#include "platform/windows/system_path.hpp"

// The system names every entry by its whole path, so a handle keeps the path it was reached
// by, and the directory handle itself, held open without FILE_SHARE_DELETE: while it is held
// the directory cannot be renamed, removed or replaced by a reparse point, so its path keeps
// naming it. Each name below it is opened with FILE_FLAG_OPEN_REPARSE_POINT and looked at
// before use: a reparse point (a symbolic link, a junction) is never followed.
namespace is6cab {

using windows::as_handle;
using windows::as_number;
using windows::failed;
using windows::joined;
using windows::system_path;

namespace {

// The directory held open: readable by others, never renamed or removed meanwhile.
HANDLE open_directory(const std::string& path, bool follow_links) {
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
    if (!follow_links) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    HANDLE handle =
        CreateFileW(system_path(path).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) failed();
    return handle;
}

// A call on a name below the directory under the hooks, when they are installed: `make`
// returns 0 (or, for a create, the handle as a number), or -1 with errno set.
template <typename Make>
std::intptr_t observed_at(IoCall call, const std::string& path, Make make) {
    IoHooks* hooks = installed_io_hooks();
    if (!hooks) [[likely]]
        return make();
    const std::string native = to_native_path(path);
    call.path = native;
    return observed_call(*hooks, call, [&] {
        const std::intptr_t result = make();
        if (result != -1 && (call.kind == IoCallKind::create || call.kind == IoCallKind::open))
            call.file = identity_of_descriptor(result);
        return result;
    });
}

EntryKind kind_of(HANDLE handle, const BY_HANDLE_FILE_INFORMATION& information) {
    const DWORD attributes = information.dwFileAttributes;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return EntryKind::link;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return EntryKind::directory;
    return GetFileType(handle) == FILE_TYPE_DISK ? EntryKind::regular : EntryKind::special;
}

File::Identity identity_in(const BY_HANDLE_FILE_INFORMATION& information) {
    return {information.dwVolumeSerialNumber,
            (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
}

}  // namespace

DirectoryHandle::DirectoryHandle(DirectoryHandle&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), path_(std::move(other.path_)) {}

DirectoryHandle& DirectoryHandle::operator=(DirectoryHandle&& other) noexcept {
    if (this != &other) {
        if (handle_ != -1) CloseHandle(as_handle(handle_));
        handle_ = std::exchange(other.handle_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

DirectoryHandle::~DirectoryHandle() {
    if (handle_ != -1) CloseHandle(as_handle(handle_));
}

std::optional<DirectoryHandle> DirectoryHandle::open(const std::string& path) {
    HANDLE handle = open_directory(path, true);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    return DirectoryHandle(as_number(handle), path);
}

EntryStatus DirectoryHandle::status_of(const std::string& name) const {
    HANDLE handle = CreateFileW(system_path(joined(path_, name)).c_str(), FILE_READ_ATTRIBUTES,
                                windows::SHARE_ALL, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return {};
    EntryStatus status;
    BY_HANDLE_FILE_INFORMATION information{};
    if (GetFileInformationByHandle(handle, &information)) {
        status.kind = kind_of(handle, information);
        status.identity = identity_in(information);
        status.names = information.nNumberOfLinks;
    } else {
        status.kind = EntryKind::special;  // a device opens, but tells nothing of itself
    }
    CloseHandle(handle);
    return status;
}

std::optional<DirectoryHandle> DirectoryHandle::enter(const std::string& name, int* error) const {
    std::string path = joined(path_, name);
    HANDLE handle = open_directory(path, false);
    if (handle == INVALID_HANDLE_VALUE) {
        if (error) *error = errno;
        return std::nullopt;
    }
    DirectoryHandle entered(as_number(handle), std::move(path));
    // Only a real directory is entered, never a reparse point that leads to one.
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(handle, &information) ||
        kind_of(handle, information) != EntryKind::directory) {
        if (error) *error = ENOTDIR;
        return std::nullopt;
    }
    return entered;
}

MakeDirectoryResult DirectoryHandle::make_directory(const std::string& name) const {
    const std::string path = joined(path_, name);
    if (observed_at({.kind = IoCallKind::make_directory}, path, [&]() -> std::intptr_t {
            return CreateDirectoryW(system_path(path).c_str(), nullptr) ? 0 : failed();
        }) == 0)
        return MakeDirectoryResult::created;
    return make_directory_failure(errno);
}

NamedFile DirectoryHandle::create_file(const std::string& name, CreateFlags create) const {
    const std::string path = joined(path_, name);
    DWORD access =
        create.append ? FILE_APPEND_DATA | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE : GENERIC_WRITE;
    if (create.read_write) access |= GENERIC_READ;
    // Truncated only once it is known to be a plain file with no other name: a reparse point
    // is opened itself, looked at and left alone.
    const DWORD disposition = create.exclusive ? CREATE_NEW : OPEN_ALWAYS;
    const std::intptr_t opened =
        observed_at({.kind = IoCallKind::create, .create = create}, path, [&]() -> std::intptr_t {
            HANDLE handle = CreateFileW(
                system_path(path).c_str(), access, windows::SHARE_ALL, nullptr, disposition,
                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
            if (handle == INVALID_HANDLE_VALUE) return failed();
            return as_number(handle);
        });
    NamedFile result;
    if (opened == -1) {
        result.error = errno;
        return result;
    }
    HANDLE handle = as_handle(opened);
    File file(opened);
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(handle, &information) ||
        kind_of(handle, information) != EntryKind::regular) {
        result.refused = true;
        return result;
    }
    if (!create.exclusive && information.nNumberOfLinks > 1) {
        result.linked = true;
        return result;
    }
    if (create.truncate && !create.exclusive && !create.append) {
        FILE_END_OF_FILE_INFO end{};
        if (!SetFileInformationByHandle(handle, FileEndOfFileInfo, &end, sizeof end)) {
            failed();
            result.error = errno;
            return result;
        }
    }
    file.regular_ = true;
    file.identity_ = identity_in(information);
    result.file = std::move(file);
    return result;
}

NamedFile DirectoryHandle::open_file(const std::string& name) const {
    const std::string path = joined(path_, name);
    // Opened with backup semantics so that a directory opens too, to be told apart.
    const std::intptr_t opened = observed_at(
        {.kind = IoCallKind::open, .mode = OpenMode::read_only}, path, [&]() -> std::intptr_t {
            HANDLE handle = CreateFileW(
                system_path(path).c_str(), GENERIC_READ, windows::SHARE_ALL, nullptr, OPEN_EXISTING,
                FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
            if (handle == INVALID_HANDLE_VALUE) return failed();
            return as_number(handle);
        });
    NamedFile result;
    if (opened == -1) {
        result.error = errno;
        return result;
    }
    HANDLE handle = as_handle(opened);
    File file(opened);
    BY_HANDLE_FILE_INFORMATION information{};
    const EntryKind kind = GetFileInformationByHandle(handle, &information)
                               ? kind_of(handle, information)
                               : EntryKind::special;
    if (kind == EntryKind::directory) {
        result.error = EISDIR;
        return result;
    }
    if (kind != EntryKind::regular) {
        result.refused = true;
        return result;
    }
    file.regular_ = true;
    file.identity_ = identity_in(information);
    result.file = std::move(file);
    return result;
}

int DirectoryHandle::remove_file(const std::string& name) const {
    const std::string path = joined(path_, name);
    return observed_at({.kind = IoCallKind::remove}, path,
                       [&]() -> std::intptr_t {
                           return DeleteFileW(system_path(path).c_str()) ? 0 : failed();
                       }) == 0
               ? 0
               : errno;
}

}  // namespace is6cab
