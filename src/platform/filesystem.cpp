#include "platform/filesystem.hpp"

#include <cerrno>

namespace is6cab {

// The error numbers are the program's on every system: each system's calls give them.
MakeDirectoryResult make_directory_failure(int error_number) {
    switch (error_number) {
        case ENOENT:
        case ENOTDIR:  // a directory on the way is missing, or is a file
            return MakeDirectoryResult::missing_parent;
        case EACCES:
        case EPERM:
            return MakeDirectoryResult::access_denied;
        default:
            return MakeDirectoryResult::failed;
    }
}

}  // namespace is6cab
