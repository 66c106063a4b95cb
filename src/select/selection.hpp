#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/options.hpp"
#include "cabset/cabinet_set.hpp"
#include "cabset/records.hpp"

namespace is6cab {

// One chosen file of the set. Its disk path is formed only when the file is worked on
// (FileSelection::disk_path_of): entries that share one long directory or group name
// must not each hold it in full at once.
struct SelectionEntry {
    std::uint32_t file_index = 0;
    // The path takes a part from the set that could lead outside the destination; such
    // a file is neither written nor read.
    bool unsafe = false;
};

// How the disk paths of a selection are formed.
struct DiskPathShape {
    std::string user_part;         // the disk path the user gave, in backslash form
    bool names_directory = false;  // the set's names follow the user's part
    bool with_group = false;       // the file's group name, as a directory (-f)
    bool with_directory = false;   // the file's directory name (-r)
};

// The files to work on, in order, and how each one's disk path is formed: the disk path
// the user gave, then, when that names a directory, the parts taken from the set.
class FileSelection {
  public:
    FileSelection() = default;
    FileSelection(const CabinetSet& set, DiskPathShape shape);

    // Appends a file of the set, judging whether its path could lead outside.
    void add(std::uint32_t file_index);

    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const SelectionEntry& operator[](std::size_t i) const { return entries_[i]; }

    // The disk path of an entry, in backslash form: the user's part, then the group name
    // (in -f mode), the directory name (with -r) and the file name, each from the set.
    std::string disk_path_of(const SelectionEntry& entry) const;

    // What every disk path begins with, as the user gave it; the rest of a disk path comes
    // from the set (nothing, when the user named the file itself).
    const std::string& user_part() const { return shape_.user_part; }

  private:
    enum class Verdict : std::uint8_t { unjudged, safe, unsafe };

    // Whether a part of the file's disk path taken from the set could lead outside. Each
    // group and directory name is judged once, however many files share it.
    bool leads_outside(std::uint32_t file_index);

    const CabinetSet* set_ = nullptr;
    DiskPathShape shape_;
    FileGroupLookup groups_;  // made only for paths with the group name
    std::vector<SelectionEntry> entries_;
    std::map<std::uint32_t, bool> group_verdicts_;  // by the offset of the group's name
    std::vector<Verdict> directory_verdicts_;       // by directory index
};

// Turns a selection word (a file index or a mask) and a disk path into the list of
// files to work on. Ends the run on an invalid index or when a mask matches nothing.
FileSelection select_files(Options& options, const CabinetSet& set,
                           const std::optional<std::string>& selection,
                           const std::optional<std::string>& disk_path);

}  // namespace is6cab
