#pragma once

#include <string>
#include <string_view>

// Inside the program every path keeps the backslash as its separator; the native
// form ('/') exists only where a path meets the file system or is printed.
namespace is6cab {

// A command-line word in the program's form: each '/' becomes '\'.
std::string to_internal_path(std::string_view word);
// A path in the native form of this platform: each '\' becomes '/'.
std::string to_native_path(std::string_view path);

}  // namespace is6cab
