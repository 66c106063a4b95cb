#include "base/console.hpp"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <utility>

#include "base/diagnostics.hpp"
#include "base/terminal_text.hpp"

namespace is6cab {
namespace {

// The system error number of the first write of standard output that failed in a flush
// before a message, which itself goes on; 0 while none has. Standard output is one per
// process, and so is this.
int pending_output_error = 0;

WaitingLines* waiting_lines = nullptr;

Terminals terminals;

// Whatever waits is written first; while it is, writes go out at once. Lines that failed to
// be written are not written again.
void write_waiting_lines_first() {
    if (WaitingLines* lines = std::exchange(waiting_lines, nullptr)) {
        lines->write_waiting_lines();
        waiting_lines = lines;
    }
}

// The error number to report for a write of standard output that failed just now; EIO when
// the system left none.
int output_error() {
    return errno != 0 ? errno : EIO;
}

[[noreturn]] void fail_output(int error_number) {
    pending_output_error = 0;  // the report flushes standard output again, and ignores it
    fatal_write(error_number);
}

void check_pending_output_error() {
    if (pending_output_error != 0) fail_output(pending_output_error);
}

// Before a message: whatever standard output holds goes first. A failure there is kept for
// the next write or flush of standard output, so that the message still appears.
void flush_before_message() {
    errno = 0;
    if (std::fflush(stdout) != 0 && pending_output_error == 0)
        pending_output_error = output_error();
}

}  // namespace

void set_terminals(const Terminals& found) {
    terminals = found;
}

std::string shown_out(std::string_view text) {
    return terminals.output ? terminal_text(text, terminals.utf8) : std::string(text);
}

std::string shown_err(std::string_view text) {
    return terminals.error ? terminal_text(text, terminals.utf8) : std::string(text);
}

void set_waiting_lines(WaitingLines* lines) {
    waiting_lines = lines;
}

void out(std::string_view text) {
    write_waiting_lines_first();
    check_pending_output_error();
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size())
        fail_output(output_error());
}

void err(std::string_view text) {
    write_waiting_lines_first();
    flush_before_message();
    std::fwrite(text.data(), 1, text.size(), stderr);
}

void outf(const char* format, ...) {
    write_waiting_lines_first();
    check_pending_output_error();
    errno = 0;
    va_list args;
    va_start(args, format);
    const int written = std::vfprintf(stdout, format, args);
    va_end(args);
    if (written < 0) fail_output(output_error());
}

void errf(const char* format, ...) {
    write_waiting_lines_first();
    flush_before_message();
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

void flush_output() {
    write_waiting_lines_first();
    check_pending_output_error();
    errno = 0;
    if (std::fflush(stdout) != 0) fail_output(output_error());
}

}  // namespace is6cab
