/*
 * Opens a disk file for reading, either by its whole path or, when its tail comes from the set,
 * through a chain of directory handles in which each name is entered from the handle before it.
 * The set's own files are recognised by path on the first route and by the opened file's identity
 * on the second.
 */
#include "edit/disk_source.hpp"

#include <cerrno>
#include <utility>

#include "base/diagnostics.hpp"
#include "platform/directory_handle.hpp"
#include "platform/path.hpp"
#include "select/set_part.hpp"

namespace is6cab {

DiskSource open_disk_source(const CabinetSet& set, const SetFiles& own_files,
                            const std::string& path, std::size_t from_set) {
    if (from_set >= path.size() || redirected(set, path) != path) {
        if (own_files.contains(path)) return {SourceStatus::set_file, std::nullopt};
        return {SourceStatus::opened, open_disk_file(set, path)};
    }
    // The user's part is empty (the current directory) or ends with a backslash.
    std::optional<DirectoryHandle> directory = DirectoryHandle::open(path.substr(0, from_set));
    if (!directory) fatal_open(to_native_path(path));
    const SetPart part = split_set_part(path, from_set);
    for (const std::string& name : part.directories) {
        int error = 0;
        std::optional<DirectoryHandle> entered = directory->enter(name, &error);
        if (!entered) {
            // A missing name ends the run; one that exists but is a link is returned as a status
            // instead.
            if (error != ENOENT && directory->status_of(name).kind == EntryKind::link)
                return {SourceStatus::unsafe, std::nullopt};
            fatal_open(to_native_path(path));
        }
        directory = std::move(entered);
    }
    NamedFile opened = directory->open_file(part.file_name);
    if (opened.refused) return {SourceStatus::unsafe, std::nullopt};
    if (!opened.file) fatal_open(to_native_path(path));
    // Asked of the open file, so the answer holds whatever name led to it.
    if (const auto identity = opened.file->identity(); identity && own_files.contains(*identity))
        return {SourceStatus::set_file, std::nullopt};
    return {SourceStatus::opened, std::move(opened.file)};
}

}  // namespace is6cab
