/*
 * Turns program paths into the form the W calls take, and the system's names, errors, times and
 * file facts back into what the program works with. Text crosses through the ANSI code page in
 * both directions, measured by one call and filled by a second. Failures travel through the
 * thread's last error: failed() converts it to errno, while lock_far_byte hands the raw code to
 * its caller, which sorts it with file_system_has_no_locks before error_number_of.
 */
#include "platform/windows/system_path.hpp"

#include <cerrno>
#include <vector>

namespace is6cab::windows {
namespace {

std::wstring wide_text(const std::string& text) {
    if (text.empty()) return {};
    // The length is passed explicitly, so the size counts no terminating null and the string needs
    // no trimming.
    const int size =
        MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0)
        MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                            size);
    return wide;
}

bool starts_with(const std::wstring& text, const wchar_t* prefix) {
    return text.rfind(prefix, 0) == 0;
}

// Seconds between 1601-01-01 and 1970-01-01.
constexpr std::int64_t EPOCH_DIFFERENCE = 11644473600;
constexpr std::int64_t TICKS_PER_SECOND = 10000000;

}  // namespace

std::wstring system_path(const std::string& path) {
    std::wstring wide = wide_text(path);
    // Done before the prefix tests, because a path already in the system's form is returned
    // without GetFullPathNameW, and the extended-length form does not read '/' as a separator.
    for (wchar_t& c : wide)
        if (c == L'/') c = L'\\';
    if (wide.empty()) wide = L".";
    // Already in the system's own form (extended length, or a device such as \\.\COM1).
    if (starts_with(wide, L"\\\\?\\") || starts_with(wide, L"\\\\.\\")) return wide;
    // The first call counts the terminating null, the second does not: C:\a gives size 5, then
    // written 4. A larger written means the path no longer fits, as when the current directory
    // changed in between.
    const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (size == 0) return wide;
    std::vector<wchar_t> full(size + 1);
    const DWORD written = GetFullPathNameW(wide.c_str(), size + 1, full.data(), nullptr);
    if (written == 0 || written > size) return wide;
    std::wstring absolute(full.data(), written);
    // A device name the user typed ("NUL") comes back as \\.\NUL: taken as it is.
    if (starts_with(absolute, L"\\\\.\\") || starts_with(absolute, L"\\\\?\\")) return absolute;
    // The two leading backslashes give way to the prefix: \\server\share\a becomes
    // \\?\UNC\server\share\a.
    if (starts_with(absolute, L"\\\\")) return L"\\\\?\\UNC\\" + absolute.substr(2);
    return L"\\\\?\\" + absolute;
}

std::string program_text(const std::wstring& text) {
    if (text.empty()) return {};
    const int size = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0)
        WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), bytes.data(),
                            size, nullptr, nullptr);
    return bytes;
}

// Nothing is put after a drive's colon: "C:" and "a" give "C:a", relative to that drive's current
// directory, where "C:\a" would name the root.
std::string joined(const std::string& directory, const std::string& name) {
    if (directory.empty()) return name;
    const char last = directory.back();
    if (last == '\\' || last == '/' || last == ':') return directory + name;
    return directory + "\\" + name;
}

// Callers branch on these groups: list_directory's caller takes ENOENT and ENOTDIR as nothing to
// gather, and rename_file turns EINVAL and ENOTSUP into EACCES. A code not listed becomes EIO.
int error_number_of(DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_CURRENT_DIRECTORY:
            return EACCES;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_DIRECTORY:
            return ENOTDIR;
        case ERROR_DIR_NOT_EMPTY:
            return ENOTEMPTY;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_WRITE_PROTECT:
            return EROFS;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        case ERROR_NOT_SAME_DEVICE:
            return EXDEV;
        case ERROR_BROKEN_PIPE:
        case ERROR_NO_DATA:
            return EPIPE;
        case ERROR_NOT_SUPPORTED:
        case ERROR_INVALID_FUNCTION:
            return ENOTSUP;
        case ERROR_INVALID_PARAMETER:
            return EINVAL;
        case ERROR_CANT_RESOLVE_FILENAME:
            return ELOOP;
        default:
            return EIO;
    }
}

// Must run before another system call replaces the last error; callers that close a handle first
// save the code and set it again.
int failed() {
    errno = error_number_of(GetLastError());
    return -1;
}

FILETIME file_time_of(std::int64_t seconds) {
    const std::uint64_t ticks =
        static_cast<std::uint64_t>(seconds + EPOCH_DIFFERENCE) * TICKS_PER_SECOND;
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(ticks);
    time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return time;
}

// The division drops the fraction of a second, so 19999999 ticks count as 1 second after 1601.
std::int64_t seconds_of(const FILETIME& time) {
    const auto ticks =
        static_cast<std::int64_t>((std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime);
    return ticks / TICKS_PER_SECOND - EPOCH_DIFFERENCE;
}

// Empty both when the path does not open and when it opens but yields no facts, as a device does;
// followed_kind opens it again to tell the two apart.
std::optional<BY_HANDLE_FILE_INFORMATION> information_of(const std::string& path,
                                                         bool follow_links) {
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;  // a directory opens too
    if (!follow_links) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    HANDLE handle = CreateFileW(system_path(path).c_str(), FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr,
                                OPEN_EXISTING, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION information{};
    const bool known = GetFileInformationByHandle(handle, &information) != 0;
    CloseHandle(handle);
    if (!known) return std::nullopt;
    return information;
}

namespace {

// The byte the locks take: past any data a file can hold, so that they never stand in the
// way of the program's own reads and writes (the system's byte-range locks are mandatory).
constexpr DWORD LOCK_OFFSET_HIGH = 0x7FFFFFFF;
// With the high half this makes 0x7FFFFFFFFFFFFFFE, one below the largest signed 64-bit offset.
constexpr DWORD LOCK_OFFSET_LOW = 0xFFFFFFFE;

}  // namespace

bool lock_far_byte(HANDLE handle, bool exclusive, DWORD* error) {
    OVERLAPPED overlapped{};
    overlapped.Offset = LOCK_OFFSET_LOW;
    overlapped.OffsetHigh = LOCK_OFFSET_HIGH;
    // Without the immediate failure the call would wait for the other holder; with it,
    // SetLock::take sees ERROR_LOCK_VIOLATION and reports the set in use.
    const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    if (LockFileEx(handle, flags, 0, 1, 0, &overlapped)) return true;
    *error = GetLastError();
    return false;
}

bool file_system_has_no_locks(DWORD error) {
    return error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION ||
           error == ERROR_INVALID_PARAMETER;
}

}  // namespace is6cab::windows
