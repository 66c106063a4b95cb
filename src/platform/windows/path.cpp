#include "platform/path.hpp"

#include <algorithm>

namespace is6cab {

std::string to_internal_path(std::string_view word) {
    std::string path(word);
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// The backslash is the system's own separator: the native form is the program's, with any
// '/' a set's name holds shown as the separator it is here.
std::string to_native_path(std::string_view path) {
    return to_internal_path(path);
}

}  // namespace is6cab
