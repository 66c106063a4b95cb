#include "platform/directory_handle.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>

#include "platform/io_hooks.hpp"
#include "platform/path.hpp"

namespace is6cab {
namespace {

// A handle that only names a directory for the *at calls; it needs no read permission.
#ifdef O_PATH
constexpr int DIRECTORY_FLAGS = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int DIRECTORY_FLAGS = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// Whether a handle opened with DIRECTORY_FLAGS | O_NOFOLLOW is a directory. Linux refuses
// O_DIRECTORY on whatever the name is when the link is not followed (ENOTDIR for a link), so
// only a directory ever opens there; elsewhere O_PATH may open the link itself: ask.
bool is_directory_handle([[maybe_unused]] int fd) {
#ifdef __linux__
    return true;
#else
    struct stat info {};
    return ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
#endif
}

// The native path of `name` in the directory `fd`, for the tests' hooks: the system tells
// where the directory is; `name` alone when it cannot.
std::string path_in(int fd, const std::string& name) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t size = ::readlink(link, target, sizeof target);
    if (size <= 0 || static_cast<std::size_t>(size) >= sizeof target) return name;
    return std::string(target, static_cast<std::size_t>(size)) + "/" + name;
}

// A call on a name in the directory `fd` under the hooks, when they are installed: `make`
// returns a descriptor or 0, or a negative number with errno set.
template <typename Make>
int observed_at(int fd, IoCall call, const std::string& name, Make make) {
    IoHooks* hooks = installed_io_hooks();
    if (!hooks) [[likely]]
        return make();
    const std::string path = path_in(fd, name);
    call.path = path;
    return observed_call(*hooks, call, [&] {
        const int result = make();
        if (result >= 0 && (call.kind == IoCallKind::create || call.kind == IoCallKind::open))
            call.file = identity_of_descriptor(result);
        return result;
    });
}

}  // namespace

DirectoryHandle::DirectoryHandle(DirectoryHandle&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), path_(std::move(other.path_)) {}

DirectoryHandle& DirectoryHandle::operator=(DirectoryHandle&& other) noexcept {
    if (this != &other) {
        if (handle_ >= 0) ::close(handle_);
        handle_ = std::exchange(other.handle_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

DirectoryHandle::~DirectoryHandle() {
    if (handle_ >= 0) ::close(handle_);
}

std::optional<DirectoryHandle> DirectoryHandle::open(const std::string& path) {
    const std::string native = path.empty() ? "." : to_native_path(path);
    const int fd = ::open(native.c_str(), DIRECTORY_FLAGS);
    if (fd < 0) return std::nullopt;
    return DirectoryHandle(fd, {});
}

EntryStatus DirectoryHandle::status_of(const std::string& name) const {
    struct stat info {};
    if (::fstatat(handle_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return {};
    EntryStatus status;
    status.identity = {static_cast<std::uint64_t>(info.st_dev),
                       static_cast<std::uint64_t>(info.st_ino)};
    status.names = static_cast<std::uint64_t>(info.st_nlink);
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

std::optional<DirectoryHandle> DirectoryHandle::enter(const std::string& name, int* error) const {
    const int fd = ::openat(handle_, name.c_str(), DIRECTORY_FLAGS | O_NOFOLLOW);
    if (fd < 0) {
        if (error) *error = errno;
        return std::nullopt;
    }
    DirectoryHandle entered(fd, {});
    // With O_PATH a link itself can be opened; only a real directory is entered.
    if (!is_directory_handle(fd)) {
        if (error) *error = ENOTDIR;
        return std::nullopt;
    }
    return entered;
}

MakeDirectoryResult DirectoryHandle::make_directory(const std::string& name) const {
    if (observed_at(handle_, {.kind = IoCallKind::make_directory}, name,
                    [&] { return ::mkdirat(handle_, name.c_str(), 0777); }) == 0)
        return MakeDirectoryResult::created;
    return make_directory_failure(errno);
}

NamedFile DirectoryHandle::create_file(const std::string& name, CreateFlags create) const {
    // No link is followed, and a FIFO without a reader fails at once instead of blocking
    // (O_NONBLOCK changes nothing for a plain file). A file that stands there already is
    // truncated only once it is known to have no other name.
    int flags =
        O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (create.read_write ? O_RDWR : O_WRONLY);
    if (create.append) flags |= O_APPEND;
    if (create.exclusive) flags |= O_EXCL;
    const int fd = observed_at(handle_, {.kind = IoCallKind::create, .create = create}, name,
                               [&] { return ::openat(handle_, name.c_str(), flags, 0666); });
    NamedFile result;
    if (fd < 0) {
        result.refused = errno == ELOOP;
        result.error = errno;
        return result;
    }
    File file(fd);
    file.regular_ = true;  // is_regular() need not ask again
    // An exclusive create made a new plain file (anything at the name, a link even, fails
    // it with EEXIST): nothing to ask. Otherwise something other than a plain file (a FIFO
    // with a reader, a device) is never written, nor a file that other names lead to.
    if (!create.exclusive) {
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            result.refused = true;
            return result;
        }
        if (info.st_nlink > 1) {
            result.linked = true;
            return result;
        }
        file.identity_ = File::Identity{static_cast<std::uint64_t>(info.st_dev),
                                        static_cast<std::uint64_t>(info.st_ino)};
        if (create.truncate && info.st_size != 0 && !file.truncate(0)) {
            result.error = file.last_error();
            return result;
        }
    }
    result.file = std::move(file);
    return result;
}

NamedFile DirectoryHandle::open_file(const std::string& name) const {
    const int flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    const int fd = observed_at(handle_, {.kind = IoCallKind::open, .mode = OpenMode::read_only},
                               name, [&] { return ::openat(handle_, name.c_str(), flags); });
    NamedFile result;
    if (fd < 0) {
        result.refused = errno == ELOOP;
        result.error = errno;
        return result;
    }
    File file(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        result.error = errno;
        return result;
    }
    if (S_ISDIR(info.st_mode)) {
        result.error = EISDIR;
        return result;
    }
    if (!S_ISREG(info.st_mode)) {
        result.refused = true;
        return result;
    }
    // Reads of a regular file wait as they would without the flag; it goes all the same,
    // for a plain handle.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    file.regular_ = true;
    file.identity_ = File::Identity{static_cast<std::uint64_t>(info.st_dev),
                                    static_cast<std::uint64_t>(info.st_ino)};
    result.file = std::move(file);
    return result;
}

int DirectoryHandle::remove_file(const std::string& name) const {
    return observed_at(handle_, {.kind = IoCallKind::remove}, name,
                       [&] { return ::unlinkat(handle_, name.c_str(), 0); }) == 0
               ? 0
               : errno;
}

}  // namespace is6cab
