#pragma once

#include "cli/run.hpp"

namespace is6cab {

void print_banner(const Options& options);
// Writes the usage text (unless -o) and ends the run with exit code 100.
[[noreturn]] void print_usage(const Run& run);

}  // namespace is6cab
