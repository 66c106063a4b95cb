#include "base/exit.hpp"

namespace is6cab {

void exit_program(int code) {
    throw ProgramExit{code};
}

}  // namespace is6cab
