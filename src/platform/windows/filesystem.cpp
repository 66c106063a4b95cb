#include "platform/filesystem.hpp"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/file_calls.hpp"
#include "platform/io_hooks.hpp"
#include "platform/path.hpp"
#include "platform/windows/system_path.hpp"

namespace is6cab {

using file_calls::named_call;
using windows::failed;
using windows::information_of;
using windows::system_path;

namespace {

bool has(const BY_HANDLE_FILE_INFORMATION& information, DWORD attribute) {
    return (information.dwFileAttributes & attribute) != 0;
}

// What a path names, links followed; a device (NUL, a console) opens but tells nothing.
enum class Followed { nothing, directory, file, device };

Followed followed_kind(const std::string& path) {
    if (const auto information = information_of(path, true))
        return has(*information, FILE_ATTRIBUTE_DIRECTORY) ? Followed::directory : Followed::file;
    HANDLE handle = CreateFileW(system_path(path).c_str(), 0, windows::SHARE_ALL, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return Followed::nothing;
    CloseHandle(handle);
    return Followed::device;
}

}  // namespace

MakeDirectoryResult make_directory(const std::string& path) {
    const std::string native = to_native_path(path);
    const int error = named_call({.kind = IoCallKind::make_directory, .path = native}, [&] {
        return CreateDirectoryW(system_path(path).c_str(), nullptr) ? 0 : failed();
    });
    return error == 0 ? MakeDirectoryResult::created : make_directory_failure(error);
}

bool is_existing_directory(const std::string& path) {
    return followed_kind(path) == Followed::directory;
}

bool is_existing_regular_file(const std::string& path) {
    return followed_kind(path) == Followed::file;
}

bool is_existing_non_directory(const std::string& path) {
    const Followed kind = followed_kind(path);
    return kind == Followed::file || kind == Followed::device;
}

std::optional<std::vector<DirectoryEntry>> list_directory(const std::string& path, int* error) {
    using Kind = DirectoryEntry::Kind;
    // The extended-length form takes every backslash as it is: one before the pattern.
    std::wstring pattern = system_path(path);
    if (pattern.empty() || pattern.back() != L'\\') pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
        // An empty directory has no entries at all (not even "." at a root).
        if (GetLastError() == ERROR_FILE_NOT_FOUND) return std::vector<DirectoryEntry>{};
        failed();
        if (error) *error = errno;
        return std::nullopt;
    }
    std::vector<DirectoryEntry> entries;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        DirectoryEntry entry{windows::program_text(name), Kind::other};
        const DWORD attributes = found.dwFileAttributes;
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            // A link or junction counts as what it leads to; one to a directory is told apart.
            const Followed target = followed_kind(windows::joined(path, entry.name));
            entry.kind = target == Followed::directory ? Kind::link_to_directory
                         : target == Followed::file    ? Kind::file
                                                       : Kind::other;
        } else {
            entry.kind = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? Kind::directory : Kind::file;
        }
        entries.push_back(std::move(entry));
    } while (FindNextFileW(search, &found));
    // The search ends with ERROR_NO_MORE_FILES; any other reason is a failure.
    const DWORD reason = GetLastError();
    FindClose(search);
    if (reason != ERROR_NO_MORE_FILES) {
        SetLastError(reason);
        failed();
        if (error) *error = errno;
        return std::nullopt;
    }
    return entries;
}

std::optional<bool> owner_can_write(const std::string& path) {
    const auto information = information_of(path, true);
    if (!information) return std::nullopt;
    return !has(*information, FILE_ATTRIBUTE_READONLY);
}

std::optional<std::int64_t> modification_time(const std::string& path) {
    const auto information = information_of(path, true);
    if (!information) return std::nullopt;
    return windows::seconds_of(information->ftLastWriteTime);
}

int remove_file(const std::string& path) {
    const std::string native = to_native_path(path);
    return named_call({.kind = IoCallKind::remove, .path = native},
                      [&] { return DeleteFileW(system_path(path).c_str()) ? 0 : failed(); });
}

namespace {

// FILE_RENAME_INFO as Windows 10 has it, with flags in place of ReplaceIfExists, and its
// class (FileRenameInfoEx, which headers for Windows 7 leave out).
constexpr auto RENAME_INFO_EX = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
struct RenameInformation {
    DWORD flags;
    HANDLE root_directory;
    DWORD name_length;  // in bytes
    WCHAR name[1];
};

// The rename of Windows 10 that replaces a target still open elsewhere (the header that this
// run and others hold), as POSIX does; MoveFileExW refuses such a target.
int rename_replacing_open_target(const std::wstring& from, const std::wstring& to) {
    HANDLE source =
        CreateFileW(from.c_str(), DELETE | SYNCHRONIZE, windows::SHARE_ALL, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (source == INVALID_HANDLE_VALUE) return failed();
    const std::size_t name_bytes = to.size() * sizeof(WCHAR);
    std::vector<unsigned char> buffer(sizeof(RenameInformation) + name_bytes);
    auto* rename = reinterpret_cast<RenameInformation*>(buffer.data());
    rename->flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
    rename->root_directory = nullptr;
    rename->name_length = static_cast<DWORD>(name_bytes);
    std::copy(to.begin(), to.end(), rename->name);
    const bool renamed = SetFileInformationByHandle(source, RENAME_INFO_EX, rename,
                                                    static_cast<DWORD>(buffer.size())) &&
                         FlushFileBuffers(source);
    const DWORD error = GetLastError();
    CloseHandle(source);
    if (renamed) return 0;
    SetLastError(error);
    return failed();
}

}  // namespace

int rename_file(const std::string& from, const std::string& to) {
    const std::string native_from = to_native_path(from);
    const std::string native_to = to_native_path(to);
    return named_call({.kind = IoCallKind::rename, .path = native_from, .to = native_to}, [&] {
        const std::wstring system_from = system_path(from);
        const std::wstring system_to = system_path(to);
        if (MoveFileExW(system_from.c_str(), system_to.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return 0;
        if (GetLastError() != ERROR_ACCESS_DENIED) return failed();
        // A target still open elsewhere; without the newer rename the refusal stands.
        if (rename_replacing_open_target(system_from, system_to) == 0) return 0;
        const int refused = errno;
        if (refused == EINVAL || refused == ENOTSUP) errno = EACCES;
        return -1;
    });
}

// The system writes a directory's entries through with the files' own flushes and the
// written-through rename: nothing is left to wait for. The hooks still see the call.
int sync_directory_of(const std::string& path) {
    std::string native = to_native_path(path);
    const auto cut = native.rfind('\\');
    native = cut == std::string::npos ? "." : native.substr(0, cut == 0 ? 1 : cut);
    return named_call({.kind = IoCallKind::sync_directory, .path = native}, [] { return 0; });
}

std::optional<std::string> resolved_path(const std::string& path) {
    HANDLE handle = CreateFileW(system_path(path).c_str(), 0, windows::SHARE_ALL, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    std::vector<wchar_t> buffer(1024);
    DWORD size =
        GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()), 0);
    if (size >= buffer.size()) {
        buffer.resize(size + 1);
        size =
            GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()), 0);
    }
    CloseHandle(handle);
    if (size == 0 || size >= buffer.size()) return std::nullopt;
    std::wstring resolved(buffer.data(), size);
    // The extended-length form given back as the user would write it.
    if (resolved.rfind(L"\\\\?\\UNC\\", 0) == 0)
        resolved = L"\\\\" + resolved.substr(8);
    else if (resolved.rfind(L"\\\\?\\", 0) == 0)
        resolved = resolved.substr(4);
    return windows::program_text(resolved);
}

bool names_non_regular_file(const std::string& path) {
    const auto information = information_of(path, false);
    if (information)
        return has(*information, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
    // Something that opens but tells nothing of itself is a device.
    return followed_kind(path) == Followed::device;
}

std::optional<File::Identity> identity_of(const std::string& path) {
    const auto information = information_of(path, true);
    if (!information) return std::nullopt;
    return File::Identity{
        information->dwVolumeSerialNumber,
        (std::uint64_t{information->nFileIndexHigh} << 32) | information->nFileIndexLow};
}

}  // namespace is6cab
