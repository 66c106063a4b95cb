#include "select/directory.hpp"

#include "platform/filesystem.hpp"
#include "select/group_prefix.hpp"

namespace is6cab {

bool is_directory(std::string& path) {
    translate_chars(path, "<>", "[]");
    return is_existing_directory(path);
}

}  // namespace is6cab
