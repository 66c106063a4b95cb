/*
 * Tells whether a standard stream reaches a console, by querying its handle.
 */
#include "platform/terminal.hpp"

#include <windows.h>

namespace is6cab {

bool is_terminal(StandardStream stream) {
    const HANDLE handle =
        GetStdHandle(stream == StandardStream::output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
    DWORD mode = 0;
    // NUL is a character device too, but has no console mode to give.
    return GetFileType(handle) == FILE_TYPE_CHAR && GetConsoleMode(handle, &mode) != 0;
}

bool terminal_reads_utf8(bool names_converted) {
    return names_converted;
}

}  // namespace is6cab
