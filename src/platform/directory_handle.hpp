#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "platform/file.hpp"
#include "platform/filesystem.hpp"

// A directory held open, so that the names below it are looked up from the handle one at
// a time and never through a symbolic link: where a name taken from a cabinet set leads
// cannot be turned elsewhere by a link already on disk.
namespace is6cab {

enum class EntryKind {
    missing,  // also when the name cannot be examined
    directory,
    regular,
    link,
    special,  // a FIFO, device or socket
};

struct EntryStatus {
    EntryKind kind = EntryKind::missing;
    File::Identity identity;
    std::uint64_t names = 0;  // how many names the file has (hard links), 1 for most
};

// What create_file or open_file found: the file opened, or `refused` when a link, FIFO,
// device or socket stands at the name, or `linked` when a regular file stands there that has
// other names as well (hard links); none of them when the open failed (`error` tells why).
struct NamedFile {
    std::optional<File> file;
    bool refused = false;
    bool linked = false;
    int error = 0;
};

class DirectoryHandle {
  public:
    DirectoryHandle(DirectoryHandle&& other) noexcept;
    DirectoryHandle& operator=(DirectoryHandle&& other) noexcept;
    DirectoryHandle(const DirectoryHandle&) = delete;
    DirectoryHandle& operator=(const DirectoryHandle&) = delete;
    ~DirectoryHandle();

    // The directory a path names, following links: a path the user typed is taken as
    // given. The empty path is the current directory. Paths are in backslash form.
    static std::optional<DirectoryHandle> open(const std::string& path);

    // What `name` (one component, no separator) is in this directory, not following a link.
    EntryStatus status_of(const std::string& name) const;
    // The subdirectory `name`, entered only when it is a directory and not a link to one;
    // else nullopt, with the system error number in `error` (ENOENT: nothing has the name).
    std::optional<DirectoryHandle> enter(const std::string& name, int* error = nullptr) const;
    MakeDirectoryResult make_directory(const std::string& name) const;
    // Opens the file `name` for writing, creating it when missing and truncating it as
    // `flags` say, never through a link and never waiting on a FIFO. With `exclusive` only a
    // new file is made: anything standing at the name fails it (EEXIST), a link too. A file
    // that has other names as well is neither opened nor truncated (`linked`): writing it
    // would change the file those names lead to.
    NamedFile create_file(const std::string& name, CreateFlags flags) const;
    // Opens the file `name` for reading, never through a link and never waiting on a FIFO.
    // Only a regular file is opened; a directory fails the open (EISDIR), as a missing file
    // does, anything else is `refused`. Its other names, if any, do not matter here.
    NamedFile open_file(const std::string& name) const;
    // Removes the name `name` of a file (not of a directory); a link is removed itself.
    // 0 on success, else the system error number.
    int remove_file(const std::string& name) const;

  private:
    DirectoryHandle(std::intptr_t handle, std::string path)
        : handle_(handle), path_(std::move(path)) {}
    // The system's handle (opaque, -1 for none) and, where the system has no calls relative
    // to a directory handle (Windows), the path it was reached by in the program's form
    // (POSIX keeps none).
    std::intptr_t handle_ = -1;
    std::string path_;
};

}  // namespace is6cab
