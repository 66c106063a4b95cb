#include "base/exit.hpp"

#include "base/console.hpp"
#include "base/diagnostics.hpp"

namespace is6cab {

void exit_program(int code) {
    // A run that did what it was asked has not done it while its output has not arrived: a
    // write that fails on the way ends it with the write failure instead.
    if (code == EXIT_OK || code == EXIT_INCOMPLETE) flush_output();
    throw ProgramExit{code};
}

}  // namespace is6cab
