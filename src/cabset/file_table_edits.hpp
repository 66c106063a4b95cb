#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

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

}  // namespace is6cab
