#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/run.hpp"

namespace is6cab {

// The words after the command and the options, in the program's backslash form.
struct CommandWords {
    char letter = 0;  // lower case
    std::string cabinet_path;
    std::vector<std::string> operands;

    std::optional<std::string> operand(std::size_t n) const {
        if (n < operands.size()) return operands[n];
        return std::nullopt;
    }
};

// Reads the options into run.options and returns the command's words. A malformed
// command line ends the run with its message and the usage text.
CommandWords parse_command_line(Run& run, const std::vector<std::string>& words);

// The header redirect formed by words 5 and 6, when both are present.
std::optional<Redirect> redirect_of(const std::vector<std::string>& words);

}  // namespace is6cab
