#include "select/path_safety.hpp"

#include "platform/system.hpp"

namespace is6cab {

bool is_unsafe_path_part(std::string_view part) {
    if (!part.empty() && (part.front() == '\\' || part.front() == '/')) return true;
    if (part.size() >= 2 && part[1] == ':' &&
        ((part[0] >= 'A' && part[0] <= 'Z') || (part[0] >= 'a' && part[0] <= 'z')))
        return true;
    // One pass over the part, however long: a component ends at a separator or at the end.
    std::size_t start = 0;
    for (std::size_t i = 0; i <= part.size(); ++i) {
        if (i < part.size() && part[i] != '\\' && part[i] != '/') continue;
        const std::string_view component = part.substr(start, i - start);
        if (component == "." || component == "..") return true;
        if (is_reserved_name_component(component)) return true;
        start = i + 1;
    }
    return false;
}

bool is_unsafe_file_name(std::string_view name) {
    return name.empty() || name.back() == '\\' || name.back() == '/' || is_unsafe_path_part(name);
}

}  // namespace is6cab
