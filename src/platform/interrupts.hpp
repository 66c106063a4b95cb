#pragma once

// Interruptions: SIGINT, SIGTERM and SIGHUP on POSIX; Ctrl-C, Ctrl-Break and closing the
// console on Windows. The handler only notes the first one (the ones after it are let be, so
// that none cuts the cleanup short); the run looks at the note at points where it may stop,
// unwinds from there (an output file being written goes, an edit rolls back), and then ends
// as killed by that signal.
namespace is6cab {

// What a run that was interrupted throws from a point where it may stop.
struct Interrupted {
    int signal = 0;
};

// Installs the handlers (once, in the program itself, not in a process that runs the tool's
// code in a test).
void catch_interruptions();
// The signal that interrupted the run, 0 while none has.
int interruption();
// Throws Interrupted when the run was interrupted.
void stop_if_interrupted();
// Ends the process as killed by `signal` (the shell's status 128 plus its number).
[[noreturn]] void end_as_interrupted(int signal);

}  // namespace is6cab
