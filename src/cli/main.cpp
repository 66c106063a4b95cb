#include <cstdio>
#include <string>
#include <vector>

#include "cli/entry.hpp"
#include "platform/interrupts.hpp"

int main(int argc, char** argv) {
    // Messages go out as they are written, after what standard output held: some C libraries
    // (Windows') buffer standard error when it is no terminal.
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    is6cab::catch_interruptions();
    return is6cab::run_program(std::vector<std::string>(argv, argv + argc));
}
