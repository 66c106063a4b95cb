#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "cabset/cabinet_set.hpp"
#include "cabset/set_files.hpp"
#include "extract/walked_directories.hpp"
#include "platform/directory_handle.hpp"
#include "platform/file.hpp"

namespace is6cab {

enum class OutputStatus {
    opened,
    unsafe,    // the part from the set passes through a link or ends at a FIFO, device or socket
    set_file,  // the path names the set's header or one of its volumes
};

struct OutputFile {
    OutputStatus status = OutputStatus::opened;
    std::optional<File> file;  // open for writing, truncated, when `status` is opened
};

// Opens the output files of one extraction run, one after the other. For each it makes the
// missing directories of its disk path and opens the file for writing. `path[from_set..]` is
// the part that comes from the set: it is walked one name at a time, never through a
// symbolic link, and must not end at a FIFO, device or socket; a file that stands there with
// other names as well (hard links) is replaced by a new one, never written in place. What
// comes before it is the user's and is taken as given, links and all (a file the user named
// is written in place, whatever other names it has). The '<' and '>' of the directories become
// '[' and ']' in `path` itself. A directory that cannot be made ends the run (exit code 9),
// a file that cannot be opened too (exit code 2).
//
// The handles of the user's directory and of the directories the last few files went into
// are kept for the next files. Reaching a directory again by the same names gives the same
// directory within one run: the run only makes directories and regular files where nothing
// stood, writes into regular files and removes the name of a file that has others; it never
// removes, renames or replaces a directory, so no name it walked (a real directory then,
// never a link) can have become a link or another directory since.
// (Another program that renames the destination's directories while the run goes on could
// lead a walk by path elsewhere as well; a kept handle stays with the directory it names.)
class OutputFiles {
  public:
    OutputFiles(const CabinetSet& set, const SetFiles& set_files);

    OutputFile open(std::string& path, std::size_t from_set);
    // Removes the file that the last open made or opened, which was not written whole (the
    // run was interrupted): a regular file by its name in its directory, or by the path the
    // user typed; anything else (a pipe, a device) stays.
    void remove_unfinished(File& file);

  private:
    OutputFile open_below(const std::string& path, std::size_t from_set);
    const DirectoryHandle& user_directory(const std::string& path, std::size_t from_set);
    OutputFile open_in(const DirectoryHandle& directory, const std::string& name,
                       const std::string& path);

    const CabinetSet& set_;
    const SetFiles& set_files_;
    // The user's part of the last path below a directory, and that directory.
    std::string user_part_;
    std::optional<DirectoryHandle> user_directory_;
    // The directories below it that the last files went into.
    WalkedDirectories walked_;
    // Whether nothing stood at the last file's name: the next is likely new too.
    bool expect_new_ = true;
    // Where the last file was opened: its directory (null for a path the user typed, then
    // `last_path_`) and its name there. The directory lives until the next open.
    const DirectoryHandle* last_directory_ = nullptr;
    std::string last_name_;
    std::string last_path_;
};

// Creates a directory with its missing parents; returns when it exists or when its
// creation was refused for want of access. Any other failure ends the run (exit code 9).
void create_directory_path(const std::string& path);

}  // namespace is6cab
