#include "select/path_safety.hpp"

namespace is6cab {

bool is_unsafe_path_part(std::string_view part) {
    if (!part.empty() && (part.front() == '\\' || part.front() == '/')) return true;
    if (part.size() >= 2 && part[1] == ':' &&
        ((part[0] >= 'A' && part[0] <= 'Z') || (part[0] >= 'a' && part[0] <= 'z')))
        return true;
    std::size_t start = 0;
    while (start <= part.size()) {
        std::size_t end = part.find_first_of("\\/", start);
        if (end == std::string_view::npos) end = part.size();
        if (part.substr(start, end - start) == "..") return true;
        start = end + 1;
    }
    return false;
}

}  // namespace is6cab
