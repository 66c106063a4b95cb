#pragma once

#include <string_view>

namespace is6cab {

// Values and progress lines go to standard output; labels, warnings and errors to
// standard error. Standard output is flushed before anything goes to standard error,
// so that both streams sent to one place keep the order in which they were written.
void out(std::string_view text);
void err(std::string_view text);
void outf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void errf(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace is6cab
