/*
 * Tells which file an open descriptor refers to by its device and inode numbers; a negative
 * descriptor or a failed fstat gives nothing.
 */
#include <sys/stat.h>

#include "platform/io_hooks.hpp"

namespace is6cab {

std::optional<File::Identity> identity_of_descriptor(std::intptr_t handle) {
    const int fd = static_cast<int>(handle);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0) return std::nullopt;
    return File::Identity{static_cast<std::uint64_t>(info.st_dev),
                          static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace is6cab
