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
};

// What create_file found: the file opened, or `refused` when a link, FIFO, device or socket
// stands at the name; neither when the open failed (`error` tells why).
struct CreatedFile {
    std::optional<File> file;
    bool refused = false;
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
    // new file is made: anything standing at the name fails it (EEXIST), a link too.
    CreatedFile create_file(const std::string& name, CreateFlags flags) const;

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
