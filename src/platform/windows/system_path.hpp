#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

// What the Windows part shares between its files: paths in the system's own form, the
// system's errors as the error numbers the program works with, and a file's facts by handle.
namespace is6cab::windows {

// Every open lets other opens read, write, rename and remove the file: the journal and the
// header are renamed and removed while the program holds them.
inline constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The program keeps a system handle as a number (File, DirectoryHandle, SetLock).
inline HANDLE as_handle(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}
inline std::intptr_t as_number(HANDLE handle) {
    return reinterpret_cast<std::intptr_t>(handle);
}

// A path of the program (its bytes in the ANSI code page, '\' or '/' between names, drive
// letters and UNC paths as given) as the W calls take it: made absolute and given the
// extended-length prefix, so that no length limit applies. The empty path is the current
// directory.
std::wstring system_path(const std::string& path);
// A name from the system in the program's bytes (the ANSI code page).
std::string program_text(const std::wstring& text);
// `name` in the directory `directory` (the program's form, "" for the current directory).
std::string joined(const std::string& directory, const std::string& name);

// The error number (errno.h) that stands for a system error code.
int error_number_of(DWORD code);
// Sets errno from GetLastError() and returns -1, for the calls under the tests' hooks.
int failed();

// Seconds since 1970, UTC, and the system's 100-nanosecond ticks since 1601.
FILETIME file_time_of(std::int64_t seconds);
std::int64_t seconds_of(const FILETIME& time);

// The facts of the file `path` names: links followed or not.
std::optional<BY_HANDLE_FILE_INFORMATION> information_of(const std::string& path,
                                                         bool follow_links);

// Takes a lock on one byte past any data a file can hold, without waiting: the system's
// byte-range locks are mandatory, and one there never stands in the way of the program's own
// reads and writes. False with the system's error code in `error` when refused.
bool lock_far_byte(HANDLE handle, bool exclusive, DWORD* error);
// The file system keeps no locks: a lock refused with this code is no failure, and no command
// there locks.
bool file_system_has_no_locks(DWORD error);

}  // namespace is6cab::windows
