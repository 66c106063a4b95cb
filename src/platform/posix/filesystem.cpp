/*
 * Examines and changes the file system by path. Paths arrive with backslashes and are turned into
 * the native form just before each system call; resolved_path alone hands one back, converted the
 * other way. Calls that change something, and the directory sync, go through named_call so that
 * the test hooks see them and can refuse them, while queries go straight to the kernel. Most
 * queries use stat and so answer for the target of a link, but names_non_regular_file and the
 * directory listing look at the link itself.
 */
#include "platform/filesystem.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/file_calls.hpp"
#include "platform/io_hooks.hpp"
#include "platform/path.hpp"

namespace is6cab {

using file_calls::named_call;

// Makes the last directory only; a missing parent is a failure. The mode 0777 is narrowed by the
// umask.
MakeDirectoryResult make_directory(const std::string& path) {
    const std::string native = to_native_path(path);
    const int error = named_call({.kind = IoCallKind::make_directory, .path = native},
                                 [&] { return ::mkdir(native.c_str(), 0777); });
    return error == 0 ? MakeDirectoryResult::created : make_directory_failure(error);
}

bool is_existing_directory(const std::string& path) {
    struct stat info {};
    return ::stat(to_native_path(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool is_existing_regular_file(const std::string& path) {
    struct stat info {};
    return ::stat(to_native_path(path).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Not the opposite of is_existing_directory: for a missing path, a dangling link or one that stat
// may not reach, both are false.
bool is_existing_non_directory(const std::string& path) {
    struct stat info {};
    return ::stat(to_native_path(path).c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

namespace {

using Kind = DirectoryEntry::Kind;

Kind kind_of_mode(mode_t mode) {
    if (S_ISREG(mode)) return Kind::file;
    if (S_ISDIR(mode)) return Kind::directory;
    return Kind::other;
}

// The kind of an entry whose type the listing did not give, or which is a link.
Kind examined_kind(int directory_fd, const char* name) {
    // Looks at the name itself first and follows it only if it is a link. A dangling link gives
    // `other`, a link to a file gives `file`, and a link to a directory gets a kind of its own, so
    // that a caller can tell it from a real directory.
    struct stat info {};
    if (::fstatat(directory_fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return Kind::other;
    if (!S_ISLNK(info.st_mode)) return kind_of_mode(info.st_mode);
    if (::fstatat(directory_fd, name, &info, 0) != 0) return Kind::other;
    const Kind target = kind_of_mode(info.st_mode);
    return target == Kind::directory ? Kind::link_to_directory : target;
}

}  // namespace

// An empty path lists the working directory. Entries come in the system's order, unsorted, and
// without "." and "..".
std::optional<std::vector<DirectoryEntry>> list_directory(const std::string& path, int* error) {
    std::string native = to_native_path(path);
    DIR* dir = ::opendir(native.empty() ? "." : native.c_str());
    if (!dir) {
        if (error) *error = errno;
        return std::nullopt;
    }
    std::vector<DirectoryEntry> entries;
    // readdir gives none at the end and when it fails; only a failure sets errno.
    for (;;) {
        // Cleared on every round, since examined_kind may have left a number behind: a dangling
        // link sets ENOENT, which would otherwise pass for a failed listing at the end.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) break;
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        Kind kind = Kind::other;
        if (entry->d_type == DT_REG)
            kind = Kind::file;
        else if (entry->d_type == DT_DIR)
            kind = Kind::directory;
        else if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN)
            kind = examined_kind(::dirfd(dir), entry->d_name);
        entries.push_back({entry->d_name, kind});
    }
    // Taken before closedir, which may change errno. After a failure the entries read so far are
    // dropped, so a partial list is never returned.
    const int failure = errno;
    ::closedir(dir);
    if (failure != 0) {
        if (error) *error = failure;
        return std::nullopt;
    }
    return entries;
}

// Tells only whether the owner's write bit is set (0644 yes, 0444 no), not whether this process
// may write.
std::optional<bool> owner_can_write(const std::string& path) {
    struct stat info {};
    if (::stat(to_native_path(path).c_str(), &info) != 0) return std::nullopt;
    return (info.st_mode & S_IWUSR) != 0;
}

// Whole seconds, the unit File::set_times takes; the fraction is dropped.
std::optional<std::int64_t> modification_time(const std::string& path) {
    struct stat info {};
    if (::stat(to_native_path(path).c_str(), &info) != 0) return std::nullopt;
    return static_cast<std::int64_t>(info.st_mtim.tv_sec);
}

int remove_file(const std::string& path) {
    const std::string native = to_native_path(path);
    return named_call({.kind = IoCallKind::remove, .path = native},
                      [&] { return ::unlink(native.c_str()); });
}

int rename_file(const std::string& from, const std::string& to) {
    // The IoCall holds only views, so both native strings need to live in locals until the call is
    // over.
    const std::string native_from = to_native_path(from);
    const std::string native_to = to_native_path(to);
    return named_call({.kind = IoCallKind::rename, .path = native_from, .to = native_to},
                      [&] { return ::rename(native_from.c_str(), native_to.c_str()); });
}

// Makes a create, rename or removal of `path` durable by syncing the directory that holds the
// name.
int sync_directory_of(const std::string& path) {
    std::string native = to_native_path(path);
    const auto slash = native.rfind('/');
    // The parent by text alone: "a/b" gives "a", a bare "b" gives ".", and "/b" gives "/", where
    // cutting at the slash would leave an empty path.
    native = slash == std::string::npos ? "." : slash == 0 ? "/" : native.substr(0, slash);
    return named_call({.kind = IoCallKind::sync_directory, .path = native}, [&] {
        const int fd = ::open(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return -1;
        const int result = ::fsync(fd);
        // Kept across the close, so that the number reported is that of fsync.
        const int error = errno;
        ::close(fd);
        errno = error;
        return result;
    });
}

std::optional<std::string> resolved_path(const std::string& path) {
    // Follows links and needs the whole path to exist. With a null buffer realpath allocates the
    // result, which has to be released with free.
    char* resolved = ::realpath(to_native_path(path).c_str(), nullptr);
    if (!resolved) return std::nullopt;
    std::string result = to_internal_path(resolved);
    std::free(resolved);
    return result;
}

// lstat does not follow a link, so even a link to a plain file counts, as does a directory; a
// missing name does not.
bool names_non_regular_file(const std::string& path) {
    struct stat info {};
    return ::lstat(to_native_path(path).c_str(), &info) == 0 && !S_ISREG(info.st_mode);
}

// Gives the same device and inode pair as File::identity, so a path can be compared with an open
// file. Links are followed, and two hard links to one file compare equal.
std::optional<File::Identity> identity_of(const std::string& path) {
    struct stat info {};
    if (::stat(to_native_path(path).c_str(), &info) != 0) return std::nullopt;
    return File::Identity{static_cast<std::uint64_t>(info.st_dev),
                          static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace is6cab
