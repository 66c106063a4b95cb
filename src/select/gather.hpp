#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/options.hpp"
#include "cabset/cabinet_set.hpp"

// The add command's disk files: its disk argument (a file, a directory or a mask, with -r
// the directories below) and its optional path in the set, turned into a list of files,
// each with the directory of the set it goes to. Nothing on disk changes here.
namespace is6cab {

struct GatheredFile {
    std::string disk_directory;  // backslash form; empty or ending with a backslash
    std::string cab_directory;   // in the set; empty for the top level, no trailing backslash
    std::string name;            // the name on disk, which the file keeps in the set

    std::string disk_path() const { return disk_directory + name; }
};

using GatheredFiles = std::vector<GatheredFile>;

// Gathers the files that `disk_text` names, under `cabinet_path` in the set. In -f mode
// the target group may be named by the head of the cabinet path or, failing that, of the
// disk text (the disk text then begins inside that group's directory on disk); it becomes
// options.file_group. Each directory's entries are taken in one fixed order (names with
// ASCII letters in any case, then byte by byte), so the same tree always gives the same
// list. Links to directories are neither entered nor gathered; only regular files (and
// links to them) are gathered, never one of the set's own files. Ends the run with exit
// code 0 when nothing is gathered.
GatheredFiles gather_disk_files(Options& options, CabinetSet& set,
                                const std::optional<std::string>& cabinet_path,
                                const std::string& disk_text);
// The same, clearing `all_named` when a disk name that holds a backslash, which the program's
// paths cannot name, was left out (with a warning).
GatheredFiles gather_disk_files(Options& options, CabinetSet& set,
                                const std::optional<std::string>& cabinet_path,
                                const std::string& disk_text, bool& all_named);

}  // namespace is6cab
