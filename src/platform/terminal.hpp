#pragma once

namespace is6cab {

enum class StandardStream { output, error };

// Whether the stream is a terminal: on POSIX a tty, on Windows a console (a character
// device that takes console modes, which the NUL device does not).
bool is_terminal(StandardStream stream);

// Whether a terminal reads the text the program writes as UTF-8: on POSIX always (names
// that are not UTF-8 are shown escaped there); on Windows only when the names were turned
// into UTF-8 (`names_converted`), since otherwise they are in the ANSI code page, whose
// bytes above 0x7F are characters of their own.
bool terminal_reads_utf8(bool names_converted);

}  // namespace is6cab
