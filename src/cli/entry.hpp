#pragma once

#include <string>
#include <vector>

#include "extract/extract.hpp"

namespace is6cab {

// Runs one command from the full command line (words[0] is the program path) and
// returns the exit code; every fatal report and the catch-all end here. `extract_pass` says
// how extraction reads (the program always reads across files; the tests compare that with
// the per-file reference).
int run_program(const std::vector<std::string>& words,
                ExtractPass extract_pass = ExtractPass::across_files);

// Parses the options and runs the command of words[1] on the set of the words after them.
struct Run;
void dispatch_command(Run& run, const std::vector<std::string>& words);

}  // namespace is6cab
