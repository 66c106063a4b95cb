#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace is6cab {

// The set's part of a disk path, from `from_set` on, split into the names of the directories
// on the way (at '\' and '/', empty names left out: "bin\" followed by '\' names bin once)
// and the file's own name, the text after the last separator. Each name is one component,
// to be looked up in the directory before it and never through a link.
struct SetPart {
    std::vector<std::string> directories;
    std::vector<std::size_t> ends;  // where each directory name ends in the path
    std::string file_name;
};

SetPart split_set_part(const std::string& path, std::size_t from_set);

}  // namespace is6cab
