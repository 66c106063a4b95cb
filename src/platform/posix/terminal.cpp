/*
 * Answers from isatty, where an error counts as no terminal, and assumes UTF-8 throughout.
 */
#include "platform/terminal.hpp"

#include <unistd.h>

namespace is6cab {

bool is_terminal(StandardStream stream) {
    return ::isatty(stream == StandardStream::output ? STDOUT_FILENO : STDERR_FILENO) == 1;
}

bool terminal_reads_utf8(bool) {
    return true;
}

}  // namespace is6cab
