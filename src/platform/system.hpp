#pragma once

#include <string_view>

// What the program must know of the system it was built for, beyond its calls.
namespace is6cab {

// The system's name as the banner gives it: "POSIX" or "Windows".
std::string_view system_name();

// Whether the system gives a name component a meaning of its own, so that a file the set
// names that way would not be written where its name says: on Windows a device name (CON,
// NUL, AUX, PRN, COM1 to COM9, LPT1 to LPT9, with or without an extension), a ':' (a stream
// of another file), or a name the system turns into "." or ".." once it drops trailing dots
// and spaces. Never on POSIX, where only "/" and NUL mean anything in a name.
bool is_reserved_name_component(std::string_view component);

// The processors this process may run on (on POSIX as taskset or a cgroup leaves them), at
// least 1.
unsigned available_processors();

// Whether a rename may fail to put a file in the place of one that is open (Windows before
// its POSIX-semantics rename of Windows 10, and Wine): the program then closes the file it
// replaces and renames again.
bool open_files_block_replacement();

}  // namespace is6cab
