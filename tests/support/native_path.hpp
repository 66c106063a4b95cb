#pragma once

#include <algorithm>
#include <string>
#include <string_view>

#include "platform/path.hpp"

namespace is6cab::testing {

// Text with disk paths written with '/', as the tool prints it on this system: each '/'
// becomes the system's separator ('\' on Windows); a '\' (a cabinet path's) stays as it is.
inline std::string native_path(std::string_view text) {
    std::string native(text);
    const std::string separator = to_native_path("/");
    if (separator != "/") std::replace(native.begin(), native.end(), '/', separator.front());
    return native;
}

}  // namespace is6cab::testing
