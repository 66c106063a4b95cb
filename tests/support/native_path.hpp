#pragma once

#include <string>
#include <string_view>

#include "platform/path.hpp"

namespace is6cab::testing {

// A path written with '/' as the tool prints it on this system: with '\' on Windows.
inline std::string native_path(std::string_view path) {
    return to_native_path(to_internal_path(path));
}

}  // namespace is6cab::testing
