/*
 * Turns each backslash of a path into a slash, in a copy.
 */
#include "platform/path.hpp"

#include <algorithm>

namespace is6cab {

std::string to_native_path(std::string_view path) {
    std::string native(path);
    std::replace(native.begin(), native.end(), '\\', '/');
    return native;
}

}  // namespace is6cab
