#pragma once

#include <string>

namespace is6cab {

// Turns '<' and '>' of the path into '[' and ']' in place (group names such as
// <TARGETDIR> cannot be directory names on every system), then tells whether the
// path names an existing directory.
bool is_directory(std::string& path);

}  // namespace is6cab
