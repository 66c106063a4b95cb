#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "cabset/cabinet_set.hpp"
#include "cabset/set_files.hpp"
#include "platform/file.hpp"

namespace is6cab {

enum class SourceStatus {
    opened,
    unsafe,    // the part from the set passes through a link or ends at no regular file
    set_file,  // the path names the set's header or one of its volumes
};

struct DiskSource {
    SourceStatus status = SourceStatus::opened;
    std::optional<File> file;  // open for reading when `status` is opened
};

// Opens the disk file that `r` reads for an entry, as extraction would write it.
// `path[from_set..]` is the part that comes from the set: it is walked one name at a time
// from the user's directory, never through a symbolic link, and must end at a regular file.
// What comes before it is the user's and is taken as given, links and all; so is a whole
// path the user typed, or one the header redirect turns elsewhere. A path that names nothing
// that opens (a missing file, a directory) ends the run (exit code 2).
DiskSource open_disk_source(const CabinetSet& set, const SetFiles& own_files,
                            const std::string& path, std::size_t from_set);

}  // namespace is6cab
