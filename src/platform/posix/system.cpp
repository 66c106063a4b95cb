#include "platform/system.hpp"

namespace is6cab {

std::string_view system_name() {
    return "POSIX";
}

bool is_reserved_name_component(std::string_view) {
    return false;
}

bool open_files_block_replacement() {
    return false;
}

}  // namespace is6cab
