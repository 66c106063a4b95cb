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

// True when the path names an existing directory (following links).
bool is_existing_directory(const std::string& path);

// What a directory entry is. A symbolic link counts as what it leads to, except that a
// link to a directory is told apart: a walk that entered it could loop.
enum class EntryKind {
    file,               // a regular file, or a link to one
    directory,          // a directory itself
    link_to_directory,  // a symbolic link that leads to a directory
    other,              // a FIFO, device or socket, or a link that leads nowhere
};

struct DirectoryEntry {
    std::string name;
    EntryKind kind = EntryKind::other;
};

// All entries of a directory but "." and "..", in the order the system gives them;
// nullopt when the directory cannot be read.
std::optional<std::vector<DirectoryEntry>> list_directory(const std::string& path);

// Whether the owner may write the file; nullopt when it cannot be examined.
std::optional<bool> owner_can_write(const std::string& path);
// Modification time in seconds since 1970, UTC; nullopt when it cannot be read.
std::optional<std::int64_t> modification_time(const std::string& path);
// Sets the access and modification times to `seconds` since 1970, UTC.
bool set_file_times(const std::string& path, std::int64_t seconds);
// Read-only clears every write permission bit; writable sets the owner's.
bool set_read_only(const std::string& path, bool read_only);
// 0 on success, else the system error number.
int remove_file(const std::string& path);
// Device and inode of the file a path names (following links); nullopt when it names none.
std::optional<File::Identity> identity_of(const std::string& path);

}  // namespace is6cab
