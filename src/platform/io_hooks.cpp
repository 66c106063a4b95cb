#include "platform/io_hooks.hpp"

#include <sys/stat.h>

namespace is6cab {

namespace io_hooks_detail {
std::atomic<IoHooks*> installed{nullptr};
}

IoHooks* install_io_hooks(IoHooks* hooks) {
    return io_hooks_detail::installed.exchange(hooks, std::memory_order_acq_rel);
}

std::optional<File::Identity> identity_of_descriptor(int fd) {
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0) return std::nullopt;
    return File::Identity{static_cast<std::uint64_t>(info.st_dev),
                          static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace is6cab
