#pragma once

#include <string_view>

namespace is6cab {

// A part of a disk path that comes from the set (a group name, a directory name, a
// file name) is unsafe when it could lead outside the directory the user named, or names
// no file of its own: it begins with a separator or a drive ("C:"), or one of its components
// is ".." or ".", or one is a name the system reads in a way of its own
// (is_reserved_name_component: Windows only). Empty components (two separators in a row, or
// a directory name that ends with one) are passed over on disk and do no harm.
bool is_unsafe_path_part(std::string_view part);

// A file's name from the set, the last part of its disk path: unsafe as any other part, and
// also when its last component is empty (an empty name, or one that ends with a separator),
// which would name the directory above it instead of a file.
bool is_unsafe_file_name(std::string_view name);

}  // namespace is6cab
