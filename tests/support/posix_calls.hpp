#pragma once

// What only POSIX has, for test cases that tests/posix_only.txt keeps out of the Windows run.
// Their sources are built for Windows with the rest, so these calls exist there too; there they
// make nothing, send nothing and report failure.

#ifndef _WIN32
#include <signal.h>
#include <sys/stat.h>
#endif

#include <filesystem>

namespace is6cab::testing {

// Makes a FIFO at `path` that nobody writes to; false when it cannot be made.
inline bool make_fifo(const std::filesystem::path& path) {
#ifdef _WIN32
    (void)path;
    return false;
#else
    return ::mkfifo(path.c_str(), 0644) == 0;
#endif
}

enum class ProcessSignal { go_on, end };

// Lets a stopped process go on (SIGCONT), or ends it (SIGKILL).
inline bool send_signal(long process, ProcessSignal signal) {
#ifdef _WIN32
    (void)process;
    (void)signal;
    return false;
#else
    return ::kill(static_cast<pid_t>(process),
                  signal == ProcessSignal::go_on ? SIGCONT : SIGKILL) == 0;
#endif
}

}  // namespace is6cab::testing
