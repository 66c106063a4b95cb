#include <string>
#include <vector>

#include "cli/entry.hpp"

int main(int argc, char** argv) {
    return is6cab::run_program(std::vector<std::string>(argv, argv + argc));
}
