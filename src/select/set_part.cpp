/*
 * Cuts a disk path into names at either separator, in one pass.
 */
#include "select/set_part.hpp"

namespace is6cab {

SetPart split_set_part(const std::string& path, std::size_t from_set) {
    SetPart part;
    std::size_t start = from_set;
    for (std::size_t end; (end = path.find_first_of("\\/", start)) != std::string::npos;
         start = end + 1) {
        if (end == start) continue;  // an empty name, as in "bin\" followed by '\'
        part.directories.push_back(path.substr(start, end - start));
        // Counted from the start of path, not from from_set, so path.substr(0, end) reaches down
        // to this directory.
        part.ends.push_back(end);
    }
    part.file_name = path.substr(start);
    return part;
}

}  // namespace is6cab
