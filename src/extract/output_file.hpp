#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "cabset/cabinet_set.hpp"
#include "cabset/set_files.hpp"
#include "platform/file.hpp"

namespace is6cab {

enum class OutputStatus {
    opened,
    unsafe,    // the part from the set passes through a link or ends at a FIFO, device or socket
    set_file,  // the path names the set's header or one of its volumes
};

struct OutputFile {
    OutputStatus status = OutputStatus::opened;
    std::optional<File> file;  // open for writing, truncated, when `status` is opened
};

// Makes the missing directories of an extracted file's disk path and opens the file for
// writing. `path[from_set..]` is the part that comes from the set: it is walked one name at
// a time, never through a symbolic link, and must not end at a FIFO, device or socket.
// What comes before it is the user's and is taken as given, links and all. The '<' and '>'
// of the directories become '[' and ']' in `path` itself. A directory that cannot be made
// ends the run (exit code 9), a file that cannot be opened too (exit code 2).
OutputFile open_output_file(const CabinetSet& set, const SetFiles& set_files, std::string& path,
                            std::size_t from_set);

// Creates a directory with its missing parents; returns when it exists or when its
// creation was refused for want of access. Any other failure ends the run (exit code 9).
void create_directory_path(const std::string& path);

}  // namespace is6cab
