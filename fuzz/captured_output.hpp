#pragma once

// Standard output of one in-process run, caught in a file: the tool writes through stdio, so
// the stream is flushed before file descriptor 1 is moved to the file and again before it is
// moved back. Standard error is left where it was (libFuzzer's -close_fd_mask decides).

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "support/temp_dir.hpp"

namespace is6cab::fuzz {

template <typename Run>
std::string captured_output(const std::filesystem::path& file, Run run) {
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    const int target = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (saved < 0 || target < 0 || ::dup2(target, STDOUT_FILENO) < 0)
        throw std::runtime_error("cannot catch standard output in " + file.string());
    ::close(target);
    run();
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    return is6cab::testing::read_file_text(file);
}

}  // namespace is6cab::fuzz
