#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "cabset/cabinet_set.hpp"
#include "cabset/records.hpp"

// Changes to the catalogue's tables that new files need: a directory name, an entry of a
// file group. They change the catalogue in memory only; the volume headers, which also
// name file indices, are the caller's to move.
namespace is6cab {

// The directory table holds at most this many names: its count is written in 16 bits.
inline constexpr std::size_t MAX_DIRECTORIES = 0xFFFF;

// The index of `name` in the directory table, ASCII letters in any case; a name not yet
// there is appended. A table that would pass MAX_DIRECTORIES names ends the run with
// exit code 28.
std::uint16_t add_directory(DirectoryTable& directories, const std::string& name);

// add_directory for many names: the table's names by their letters in one case, so that each
// look-up costs the same however many names the table holds.
class DirectoryLookup {
  public:
    explicit DirectoryLookup(DirectoryTable& directories);
    // As add_directory(directories, name).
    std::uint16_t add(const std::string& name);

  private:
    DirectoryTable* directories_;
    std::unordered_map<std::string, std::uint16_t> by_name_;  // the first index of each name
};

// A name with ASCII letters in upper case: names that same_name takes as one give one key.
std::string name_key(const std::string& name);

// The first entry of the group's range that is not vacant and has `name` (letters in any
// case) in directory `directory_index`.
std::optional<std::uint32_t> find_file_in_group(const CabinetSet& set, const FileGroup& group,
                                                const std::string& name,
                                                std::uint16_t directory_index);

// The first vacant entry of the group's range, cleared all but its volume (which still
// counts when a volume is chosen for its data).
std::optional<std::uint32_t> take_vacant_entry(CabinetSet& set, const FileGroup& group);

// Inserts a cleared entry right behind the range of the group at `group_position` (at its
// first_file when the range is empty) and returns its index; the group's range ends there.
// Every index at or behind it moves up by one: the entries themselves, the ranges of the
// other groups, and the link indices of every entry. A range that reaches outside the file
// table is damage.
std::uint32_t insert_entry_into_group(CabinetSet& set, std::size_t group_position);

// What `count` calls of insert_entry_into_group in a row leave, in one pass over the file
// table: `count` cleared entries right behind the group's range, the first one's index
// returned. Each group range takes the steps one by one, as those calls would (a range is a
// few numbers); the link indices take all of them at once, as the calls would leave them
// (an index that would pass 2^32 - 1 ends at 0, where the calls stop moving it).
std::uint32_t insert_entries_into_group(CabinetSet& set, std::size_t group_position,
                                        std::uint32_t count);

}  // namespace is6cab
