#include "platform/path.hpp"

namespace is6cab {

// The backslash is the system's own separator: the native form is the program's, with any
// '/' a set's name holds shown as the separator it is here.
std::string to_native_path(std::string_view path) {
    return to_internal_path(path);
}

}  // namespace is6cab
