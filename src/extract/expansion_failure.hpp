#pragma once

namespace is6cab {

// For the catch-all around a file's expansion, from inside its catch block: a fatal
// report's exit passes on, running out of memory ends the run with the memory message, and
// anything else with the decompression message (exit code 26).
[[noreturn]] void fatal_expansion_exception();

}  // namespace is6cab
