#pragma once

#include <string_view>

namespace is6cab {

// A part of a disk path that comes from the set (a group name, a directory name, a
// file name) is unsafe when it could lead outside the directory the user named: it
// begins with a separator or a drive ("C:"), or one of its components is "..", or one is a
// name the system reads in a way of its own (is_reserved_name_component: Windows only).
bool is_unsafe_path_part(std::string_view part);

}  // namespace is6cab
