#pragma once

namespace is6cab {

// Thrown by exit_program and caught only by the program entry: unwinding to main
// releases everything the run holds before the process ends with `code`.
struct ProgramExit {
    int code;
};

[[noreturn]] void exit_program(int code);

}  // namespace is6cab
