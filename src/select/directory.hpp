#pragma once

#include <string>

namespace is6cab {

// Turns '<' and '>' of a path into '[' and ']' in place: group names such as <TARGETDIR>
// cannot be directory names on every system.
void brackets_for_angles(std::string& path);

// True when the path names an existing directory.
bool is_directory(const std::string& path);

}  // namespace is6cab
