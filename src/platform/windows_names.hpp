#pragma once

#include <string_view>

// The names that Windows reads in a way of its own, as plain rules on bytes: the Windows
// build asks them of every name component that comes from a set (system.hpp), and any
// build can test them.
namespace is6cab {

// A device name (CON, NUL, AUX, PRN, COM1 to COM9, LPT1 to LPT9, in any letter case, alone
// or before an extension, trailing spaces before the extension ignored), a component that
// holds a ':' (an alternate data stream, or a drive), or one of dots and spaces alone other
// than "." itself (the system drops trailing dots and spaces, which leaves "." or ".." or
// nothing).
bool is_windows_reserved_name(std::string_view component);

}  // namespace is6cab
