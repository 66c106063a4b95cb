#include "platform/system.hpp"

#include "platform/windows_names.hpp"

namespace is6cab {

std::string_view system_name() {
    return "Windows";
}

bool is_reserved_name_component(std::string_view component) {
    return is_windows_reserved_name(component);
}

bool open_files_block_replacement() {
    return true;
}

}  // namespace is6cab
