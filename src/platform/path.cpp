/*
 * Copies the word and turns each '/' into a backslash, changing nothing else.
 */
#include "platform/path.hpp"

#include <algorithm>

namespace is6cab {

std::string to_internal_path(std::string_view word) {
    std::string path(word);
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

}  // namespace is6cab
