#include "extract/output_file.hpp"

#include <utility>

#include "base/diagnostics.hpp"
#include "platform/directory_handle.hpp"
#include "platform/filesystem.hpp"
#include "platform/path.hpp"
#include "select/directory.hpp"

namespace is6cab {
namespace {

// The directories of the path get '[' and ']' for '<' and '>'; the file name keeps its own.
void brackets_in_directories(std::string& path) {
    const std::size_t cut = path.rfind('\\');
    if (cut == std::string::npos || cut == 0) return;
    std::string directories = path.substr(0, cut);
    brackets_for_angles(directories);
    path.replace(0, cut, directories);
}

// A directory the user named, made with its parents when missing; links on the way are
// followed, as the user typed them.
void make_typed_directory(const std::string& directory) {
    if (!directory.empty() && !is_directory(directory)) create_directory_path(directory);
}

// The whole path is the user's (or the header redirect's target): taken as given.
OutputFile open_typed_path(const CabinetSet& set, const SetFiles& set_files,
                           const std::string& path) {
    const std::size_t cut = path.rfind('\\');
    if (cut != std::string::npos && cut > 0) make_typed_directory(path.substr(0, cut));
    if (set_files.contains(path)) return {OutputStatus::set_file, std::nullopt};
    return {OutputStatus::opened, create_output_file(set, path, CreateFlags{})};
}

// Enters the directory `name` taken from the set, making it when missing and `may_make`;
// nullopt when a link stands there. `end` is where the name ends in `path`.
std::optional<DirectoryHandle> step_into(const DirectoryHandle& directory, const std::string& name,
                                         bool may_make, const std::string& path, std::size_t end) {
    if (auto entered = directory.enter(name)) return entered;
    EntryKind kind = directory.status_of(name).kind;
    if (kind == EntryKind::missing && may_make) {
        // Refused for want of access: the open of the file reports it, as for any path.
        if (directory.make_directory(name) == MakeDirectoryResult::access_denied)
            fatal_open(to_native_path(path));
        // Made now, or by someone else meanwhile: either way it must open now.
        if (auto entered = directory.enter(name)) return entered;
        kind = directory.status_of(name).kind;
    }
    if (kind == EntryKind::link) return std::nullopt;
    // A '/' inside a file name is a separator on disk, but no directory is made for it.
    if (!may_make) fatal_open(to_native_path(path));
    fatal_create_directory(to_native_path(path.substr(0, end)));
}

// Opens the file `name` that the set names, in `directory`.
OutputFile open_in(const DirectoryHandle& directory, const std::string& name,
                   const SetFiles& set_files, const std::string& path) {
    const EntryStatus status = directory.status_of(name);
    if (status.kind == EntryKind::link || status.kind == EntryKind::special)
        return {OutputStatus::unsafe, std::nullopt};
    if (status.kind == EntryKind::regular && set_files.contains(status.identity))
        return {OutputStatus::set_file, std::nullopt};
    CreatedFile created = directory.create_file(name, CreateFlags{});
    if (created.refused) return {OutputStatus::unsafe, std::nullopt};
    if (!created.file) fatal_open(to_native_path(path));
    return {OutputStatus::opened, std::move(created.file)};
}

// The user's part names a directory (empty for the current one, else ending with a
// backslash); the set's part below it is walked name by name from a directory handle.
OutputFile open_below(const SetFiles& set_files, const std::string& path, std::size_t from_set) {
    if (from_set > 1) make_typed_directory(path.substr(0, from_set - 1));
    std::optional<DirectoryHandle> directory = DirectoryHandle::open(path.substr(0, from_set));
    // One that could not be made for want of access: the file cannot be opened either.
    if (!directory) fatal_open(to_native_path(path));

    // Directories are made up to the last backslash, as the set names them.
    const std::size_t directories_end = path.rfind('\\');
    std::size_t start = from_set;
    for (std::size_t end; (end = path.find_first_of("\\/", start)) != std::string::npos;
         start = end + 1) {
        if (end == start) continue;  // an empty name, as in "bin\" followed by '\'
        const bool may_make = directories_end != std::string::npos && end <= directories_end;
        directory = step_into(*directory, path.substr(start, end - start), may_make, path, end);
        if (!directory) return {OutputStatus::unsafe, std::nullopt};
    }
    return open_in(*directory, path.substr(start), set_files, path);
}

}  // namespace

OutputFile open_output_file(const CabinetSet& set, const SetFiles& set_files, std::string& path,
                            std::size_t from_set) {
    brackets_in_directories(path);
    if (from_set >= path.size() || redirected(set, path) != path)
        return open_typed_path(set, set_files, path);
    return open_below(set_files, path, from_set);
}

void create_directory_path(const std::string& path) {
    // The parents are made at most once: a parent that could not be made (for want of
    // access) must not send the loop round again.
    bool parents_made = false;
    while (true) {
        switch (make_directory(path)) {
            case MakeDirectoryResult::created:
                return;
            case MakeDirectoryResult::access_denied:
                // A root that cannot be created, say; opening the file reports real trouble.
                return;
            case MakeDirectoryResult::missing_parent: {
                std::size_t cut = path.rfind('\\');
                if (cut != std::string::npos && cut > 0 && !parents_made) {
                    create_directory_path(path.substr(0, cut));
                    parents_made = true;
                    continue;
                }
                fatal_create_directory(to_native_path(path));
            }
            case MakeDirectoryResult::failed:
                // A path such as out/. or out/bin/ (a trailing separator) exists once its
                // parent is made; only a path taken by something else is a failure.
                if (is_existing_directory(path)) return;
                fatal_create_directory(to_native_path(path));
        }
    }
}

}  // namespace is6cab
