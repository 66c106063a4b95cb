/*
 * Rewrites angle brackets in a path through the shared character translation, and leaves the
 * directory test to the platform layer.
 */
#include "select/directory.hpp"

#include "platform/filesystem.hpp"
#include "select/group_prefix.hpp"

namespace is6cab {

void brackets_for_angles(std::string& path) {
    translate_chars(path, "<>", "[]");
}

bool is_directory(const std::string& path) {
    return is_existing_directory(path);
}

}  // namespace is6cab
