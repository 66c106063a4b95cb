#include "platform/directory_handle.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/path.hpp"

namespace is6cab {
namespace {

// A handle that only names a directory for the *at calls; it needs no read permission.
#ifdef O_PATH
constexpr int DIRECTORY_FLAGS = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int DIRECTORY_FLAGS = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

bool is_directory_handle(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

DirectoryHandle::DirectoryHandle(DirectoryHandle&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)) {}

DirectoryHandle& DirectoryHandle::operator=(DirectoryHandle&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

DirectoryHandle::~DirectoryHandle() {
    if (fd_ >= 0) ::close(fd_);
}

std::optional<DirectoryHandle> DirectoryHandle::open(const std::string& path) {
    const std::string native = path.empty() ? "." : to_native_path(path);
    const int fd = ::open(native.c_str(), DIRECTORY_FLAGS);
    if (fd < 0) return std::nullopt;
    return DirectoryHandle(fd);
}

EntryStatus DirectoryHandle::status_of(const std::string& name) const {
    struct stat info {};
    if (::fstatat(fd_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return {};
    EntryStatus status;
    status.identity = {static_cast<std::uint64_t>(info.st_dev),
                       static_cast<std::uint64_t>(info.st_ino)};
    if (S_ISDIR(info.st_mode)) {
        status.kind = EntryKind::directory;
    } else if (S_ISREG(info.st_mode)) {
        status.kind = EntryKind::regular;
    } else if (S_ISLNK(info.st_mode)) {
        status.kind = EntryKind::link;
    } else {
        status.kind = EntryKind::special;
    }
    return status;
}

std::optional<DirectoryHandle> DirectoryHandle::enter(const std::string& name) const {
    const int fd = ::openat(fd_, name.c_str(), DIRECTORY_FLAGS | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    DirectoryHandle entered(fd);
    // With O_PATH a link itself can be opened; only a real directory is entered.
    if (!is_directory_handle(fd)) return std::nullopt;
    return entered;
}

MakeDirectoryResult DirectoryHandle::make_directory(const std::string& name) const {
    if (::mkdirat(fd_, name.c_str(), 0777) == 0) return MakeDirectoryResult::created;
    return make_directory_failure(errno);
}

CreatedFile DirectoryHandle::create_file(const std::string& name, CreateFlags create) const {
    // No link is followed, and a FIFO without a reader fails at once instead of blocking
    // (O_NONBLOCK changes nothing for a plain file).
    int flags =
        O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (create.read_write ? O_RDWR : O_WRONLY);
    if (create.truncate) flags |= O_TRUNC;
    if (create.append) flags |= O_APPEND;
    const int fd = ::openat(fd_, name.c_str(), flags, 0666);
    if (fd < 0) {
        CreatedFile failed;
        failed.refused = errno == ELOOP;
        failed.error = errno;
        return failed;
    }
    File file(fd);
    // Something other than a plain file (a FIFO with a reader, a device) is never written.
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        CreatedFile refused;
        refused.refused = true;
        return refused;
    }
    file.regular_ = true;  // is_regular() need not ask again
    CreatedFile created;
    created.file = std::move(file);
    return created;
}

}  // namespace is6cab
