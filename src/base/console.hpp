#pragma once

#include <string>
#include <string_view>

namespace is6cab {

// Values and progress lines go to standard output; labels, warnings and errors to
// standard error. Standard output is flushed before anything goes to standard error,
// so that both streams sent to one place keep the order in which they were written.
//
// Standard output that cannot be written (a full disk, an I/O error) is a failure: the write
// that fails ends the run with the write failure (exit code 12). Standard output is buffered,
// so a failure may only show when it is flushed: by flush_output, or by the flush before a
// message, which keeps the failure for the next write or flush of standard output.
void out(std::string_view text);
void err(std::string_view text);
void outf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void errf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Which of the two streams are terminals, as the run found them once at its start, and
// whether a terminal reads what the program writes as UTF-8.
struct Terminals {
    bool output = false;
    bool error = false;
    bool utf8 = false;
};

// Standard output and standard error are one per process, and so is what they are.
void set_terminals(const Terminals& terminals);

// A text of the set (a name, a path made of names, a description, a disk path built from
// them) as standard output, or standard error, is to show it: on a terminal with its control
// characters and bytes that are not UTF-8 escaped (terminal_text.hpp), so that no name can
// take the terminal over; into a pipe or a file exactly as it is. The program's own texts
// are written as they are.
std::string shown_out(std::string_view text);
std::string shown_err(std::string_view text);

// Lines whose text waits for a result worked out on another thread (a file's digest) while
// the run goes on. Registered, they are written before anything else is written or
// flushed, so that everything shown comes in the order of the work that showed it.
class WaitingLines {
  public:
    // Writes every waiting line, through out and err, which meanwhile write at once.
    virtual void write_waiting_lines() = 0;

  protected:
    ~WaitingLines() = default;
};

// The lines that wait (null: none). Standard output is one per process, and so are they.
void set_waiting_lines(WaitingLines* lines);

// Sends what standard output holds on its way; a write that failed on the way ends the run
// with the write failure.
void flush_output();

}  // namespace is6cab
