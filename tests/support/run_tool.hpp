#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace is6cab::testing {

struct ToolResult {
    std::string out;
    std::string err;
    int exit_code = -1;
    long peak_memory_kib = 0;  // the largest resident set the process reached
};

// Runs the real is6cab binary with `words` after the program path, in `directory`,
// with no standard input, and collects both output streams and the exit code.
// A process that ends by a signal reports 128 + the signal number.
ToolResult run_tool(const std::vector<std::string>& words,
                    const std::filesystem::path& directory = std::filesystem::current_path());

// The same with standard output and standard error going to one pipe, as `2>&1` sends them:
// `out` holds both in the order they were written, and `err` stays empty.
ToolResult run_tool_one_stream(const std::vector<std::string>& words,
                               const std::filesystem::path& directory);

// The same for any program path (argv[0] is `program`).
ToolResult run_program(const std::string& program, const std::vector<std::string>& words,
                       const std::filesystem::path& directory, bool one_stream = false);

// The same for a program this build made (an installed copy of the tool, say): on the machine
// built for it starts as it is; a build for another processor starts it through the emulator
// that runs the tests (IS6CAB_LAUNCHER).
ToolResult run_built_program(const std::filesystem::path& program,
                             const std::vector<std::string>& words,
                             const std::filesystem::path& directory);

// Which of the tool's output streams go to a terminal (each to a pseudo-terminal of its own,
// in raw mode, so that every byte arrives as it was written); the others go to pipes.
// POSIX only.
struct OnTerminal {
    bool out = false;
    bool err = false;
};

// As run_tool, with the streams `terminal` names on terminals.
ToolResult run_tool_on_terminal(const std::vector<std::string>& words,
                                const std::filesystem::path& directory, OnTerminal terminal);
// As run_program, with the streams `terminal` names on terminals.
ToolResult run_program_on_terminal(const std::string& program,
                                   const std::vector<std::string>& words,
                                   const std::filesystem::path& directory, OnTerminal terminal);

}  // namespace is6cab::testing
