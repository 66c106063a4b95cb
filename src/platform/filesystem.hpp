#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/file.hpp"

// Directories and file properties. Paths are in the program's backslash form.
namespace is6cab {

enum class MakeDirectoryResult { created, missing_parent, access_denied, failed };

MakeDirectoryResult make_directory(const std::string& path);
// What the system error number of a failed directory creation means.
MakeDirectoryResult make_directory_failure(int error_number);

// True when the path names an existing directory (following links).
bool is_existing_directory(const std::string& path);
// True when the path names an existing regular file (following links).
bool is_existing_regular_file(const std::string& path);
// True when the path names an existing file of any kind but a directory (following links).
bool is_existing_non_directory(const std::string& path);

struct DirectoryEntry {
    // What the entry is. A symbolic link counts as what it leads to, except that a link
    // to a directory is told apart: a walk that entered it could loop.
    enum class Kind {
        file,               // a regular file, or a link to one
        directory,          // a directory itself
        link_to_directory,  // a symbolic link that leads to a directory
        other,              // a FIFO, device or socket, or a link that leads nowhere
    };

    std::string name;
    Kind kind = Kind::other;
};

// All entries of a directory but "." and "..", in the order the system gives them;
// nullopt when the directory cannot be opened or read to its end, with the system error
// number in `error` (ENOENT or ENOTDIR: no directory has the name).
std::optional<std::vector<DirectoryEntry>> list_directory(const std::string& path,
                                                          int* error = nullptr);

// Whether the owner may write the file; nullopt when it cannot be examined.
std::optional<bool> owner_can_write(const std::string& path);
// Modification time in seconds since 1970, UTC; nullopt when it cannot be read.
std::optional<std::int64_t> modification_time(const std::string& path);
// 0 on success, else the system error number.
int remove_file(const std::string& path);
// Puts the file `from` in the place of `to` in one step: a process that looks finds one or
// the other, never neither. 0 on success, else the system error number.
int rename_file(const std::string& from, const std::string& to);
// Waits until the entries of the directory that holds `path` (names made, renamed or
// removed) have reached stable storage. 0 on success, else the system error number.
int sync_directory_of(const std::string& path);
// The path with every symbolic link on the way resolved; nullopt when it names nothing.
std::optional<std::string> resolved_path(const std::string& path);
// Whether the path itself (a symbolic link not followed) names something that is no regular
// file: a link, a directory, a FIFO, a device or a socket.
bool names_non_regular_file(const std::string& path);
// Device and inode of the file a path names (following links); nullopt when it names none.
std::optional<File::Identity> identity_of(const std::string& path);

}  // namespace is6cab
