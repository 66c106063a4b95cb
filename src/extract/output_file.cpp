#include "extract/output_file.hpp"

#include <cerrno>
#include <utility>

#include "base/diagnostics.hpp"
#include "platform/filesystem.hpp"
#include "platform/path.hpp"
#include "select/directory.hpp"
#include "select/set_part.hpp"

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
    int error = 0;
    if (auto entered = directory.enter(name, &error)) return entered;
    // Nothing has the name: no need to ask what stands there.
    EntryKind kind = error == ENOENT ? EntryKind::missing : directory.status_of(name).kind;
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

}  // namespace

OutputFiles::OutputFiles(const CabinetSet& set, const SetFiles& set_files)
    : set_(set), set_files_(set_files) {}

OutputFile OutputFiles::open(std::string& path, std::size_t from_set) {
    brackets_in_directories(path);
    last_directory_ = nullptr;
    last_name_.clear();
    last_path_ = path;
    if (from_set >= path.size() || redirected(set_, path) != path)
        return open_typed_path(set_, set_files_, path);
    return open_below(path, from_set);
}

void OutputFiles::remove_unfinished(File& file) {
    if (!file.is_regular()) return;
    if (last_directory_)
        last_directory_->remove_file(last_name_);
    else
        remove_file(last_path_);
}

// The user's part names a directory (empty for the current one, else ending with a
// backslash); it is made and opened when it differs from the last file's.
const DirectoryHandle& OutputFiles::user_directory(const std::string& path, std::size_t from_set) {
    if (user_directory_ && path.compare(0, from_set, user_part_) == 0) return *user_directory_;
    user_directory_.reset();
    walked_.clear();
    user_part_ = path.substr(0, from_set);
    if (from_set > 1) make_typed_directory(path.substr(0, from_set - 1));
    user_directory_ = DirectoryHandle::open(user_part_);
    // One that could not be made for want of access: the file cannot be opened either.
    if (!user_directory_) fatal_open(to_native_path(path));
    return *user_directory_;
}

// The set's part below the user's directory is walked name by name from a directory handle,
// starting from a directory that an earlier file went into when the names lead through it.
OutputFile OutputFiles::open_below(const std::string& path, std::size_t from_set) {
    const DirectoryHandle& user = user_directory(path, from_set);
    const SetPart part = split_set_part(path, from_set);

    const WalkedDirectories::Closest closest = walked_.closest(part.directories);
    const DirectoryHandle* directory = closest.directory ? closest.directory : &user;
    // Directories are made up to the last backslash, as the set names them.
    const std::size_t directories_end = path.rfind('\\');
    std::optional<DirectoryHandle> entered;
    for (std::size_t i = closest.names; i < part.directories.size(); ++i) {
        const bool may_make =
            directories_end != std::string::npos && part.ends[i] <= directories_end;
        entered = step_into(*directory, part.directories[i], may_make, path, part.ends[i]);
        if (!entered) return {OutputStatus::unsafe, std::nullopt};
        directory = &*entered;
    }
    if (entered) directory = &walked_.keep(part.directories, std::move(*entered));
    return open_in(*directory, part.file_name, path);
}

// Opens the file `name` that the set names, in `directory`. A new file is made in one call,
// which fails when anything stands at the name; then what stands there decides. While the
// files are found there already (a second run into the same folder), that is asked first.
OutputFile OutputFiles::open_in(const DirectoryHandle& directory, const std::string& name,
                                const std::string& path) {
    last_directory_ = &directory;
    last_name_ = name;
    if (expect_new_) {
        NamedFile made = directory.create_file(name, {.truncate = false, .exclusive = true});
        if (made.file) return {OutputStatus::opened, std::move(made.file)};
    }
    const EntryStatus status = directory.status_of(name);
    expect_new_ = status.kind == EntryKind::missing;
    if (status.kind == EntryKind::link || status.kind == EntryKind::special)
        return {OutputStatus::unsafe, std::nullopt};
    if (status.kind == EntryKind::regular && set_files_.contains(status.identity))
        return {OutputStatus::set_file, std::nullopt};
    // A file that other names lead to as well (hard links) is not written in place, which
    // would change it for them all: its name here gets a new file, the others keep theirs.
    // It need not be writable for that. The open tells again, should it have got another
    // name since.
    const bool linked = status.kind == EntryKind::regular && status.names > 1;
    NamedFile created;
    if (!linked) created = directory.create_file(name, CreateFlags{});
    if (linked || created.linked) {
        if (directory.remove_file(name) != 0) fatal_open(to_native_path(path));
        created = directory.create_file(name, {.exclusive = true});
    }
    if (created.refused) return {OutputStatus::unsafe, std::nullopt};
    if (!created.file) fatal_open(to_native_path(path));
    return {OutputStatus::opened, std::move(created.file)};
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
