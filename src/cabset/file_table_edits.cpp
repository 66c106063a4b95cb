/*
 * Finds, reuses and inserts entries in a file group's range of the file table, and adds directory
 * names. A group owns a contiguous range of indices, so an insertion must also shift the ranges of
 * other groups and the links between entries. Group records are changed through
 * update_file_group_at, while entries are changed directly in set.files. The insertion point is
 * checked before anything moves.
 */
#include "cabset/file_table_edits.hpp"

#include <algorithm>

#include "base/diagnostics.hpp"
#include "cabset/bytes.hpp"
#include "cabset/names.hpp"

namespace is6cab {
namespace {

// The end (one past the last index) of the group's range inside the file table.
std::uint64_t range_end(const CabinetSet& set, const FileGroup& group) {
    // An empty group has first_file above last_file. Returning first_file makes the loops from
    // first_file to this end run zero times.
    if (group.first_file > group.last_file) return group.first_file;
    // The sum is made in 64 bits, since last_file may be 2^32 - 1, and cut to the table so that a
    // range reaching past it cannot index outside.
    return std::min<std::uint64_t>(set.files.size(), std::uint64_t{group.last_file} + 1);
}

// Where a new entry of the group goes, checked against the file table.
std::uint32_t insertion_point(const CabinetSet& set, const FileGroup& group) {
    const std::uint64_t at =
        group.first_file > group.last_file ? group.first_file : std::uint64_t{group.last_file} + 1;
    // A place equal to the table size is valid and appends; only a place beyond it is damage.
    if (at > set.files.size()) throw DamagedSet("file group range outside the file table");
    if (set.files.size() >= UINT32_MAX) throw DamagedSet("file table full");
    return static_cast<std::uint32_t>(at);
}

}  // namespace

std::uint16_t add_directory(DirectoryTable& directories, const std::string& name) {
    std::vector<std::string>& names = directories.names;
    // The first match wins, and the limit on i keeps the returned index within 16 bits.
    for (std::size_t i = 0; i < names.size() && i < MAX_DIRECTORIES; ++i)
        if (same_name(names[i], name)) return static_cast<std::uint16_t>(i);
    if (names.size() >= MAX_DIRECTORIES) fatal_too_many("Directories");
    names.push_back(name);
    return static_cast<std::uint16_t>(names.size() - 1);
}

std::string name_key(const std::string& name) {
    std::string key = name;
    for (char& c : key) c = ascii_upper(c);
    return key;
}

// Keeps a pointer to the table, which must outlive this object. Where names differ only in letter
// case, try_emplace keeps the first index, the one add_directory would return.
DirectoryLookup::DirectoryLookup(DirectoryTable& directories) : directories_(&directories) {
    const std::vector<std::string>& names = directories.names;
    for (std::size_t i = 0; i < names.size() && i < MAX_DIRECTORIES; ++i)
        by_name_.try_emplace(name_key(names[i]), static_cast<std::uint16_t>(i));
}

std::uint16_t DirectoryLookup::add(const std::string& name) {
    std::string key = name_key(name);
    if (auto found = by_name_.find(key); found != by_name_.end()) return found->second;
    // On a miss add_directory still scans the table, so a name appended there by other means since
    // construction is found rather than added twice.
    const std::uint16_t index = add_directory(*directories_, name);
    by_name_.emplace(std::move(key), index);
    return index;
}

std::optional<std::uint32_t> find_file_in_group(const CabinetSet& set, const FileGroup& group,
                                                const std::string& name,
                                                std::uint16_t directory_index) {
    for (std::uint64_t i = group.first_file; i < range_end(set, group); ++i) {
        const FileDescriptor& file = set.files[i];
        if (!file.is_vacant() && file.directory_index == directory_index &&
            same_name(file.name, name))
            return static_cast<std::uint32_t>(i);
    }
    return std::nullopt;
}

std::optional<std::uint32_t> take_vacant_entry(CabinetSet& set, const FileGroup& group) {
    for (std::uint64_t i = group.first_file; i < range_end(set, group); ++i) {
        FileDescriptor& file = set.files[i];
        if (!file.is_vacant()) continue;
        // The fresh descriptor has no flags, so the entry stops being vacant and a second call
        // moves on to the next one.
        FileDescriptor cleared;
        cleared.volume = file.volume;
        file = std::move(cleared);
        return static_cast<std::uint32_t>(i);
    }
    return std::nullopt;
}

std::uint32_t insert_entry_into_group(CabinetSet& set, std::size_t group_position) {
    const std::uint32_t index = insertion_point(set, file_group_at(set, group_position));

    set.files.insert(set.files.begin() + static_cast<std::ptrdiff_t>(index), FileDescriptor{});
    for (std::size_t position = 0; position < set.file_groups.size(); ++position) {
        // The group itself is left out: if it is empty its first_file equals index, and the shift
        // would push its start past the new entry. Its end is set at the bottom instead.
        if (position == group_position) continue;
        update_file_group_at(set, position, [&](FileGroup& other) {
            if (other.first_file >= index) {
                ++other.first_file;
                ++other.last_file;
            } else if (other.last_file >= index) {
                // A range that holds the place (around the group) grows with it, rather
                // than let its own last file fall out.
                ++other.last_file;
            }
        });
    }
    for (std::size_t i = 0; i < set.files.size(); ++i) {
        if (i == index) continue;  // the new entry links nowhere
        FileDescriptor& file = set.files[i];
        // Links are shifted whether or not link_flags marks them as in use. With index 5, a link
        // to 4 stays and a link to 7 becomes 8.
        if (file.link_previous >= index) ++file.link_previous;
        if (file.link_next >= index) ++file.link_next;
    }
    // This also makes an empty group valid: first_file 5 and last_file 4 insert at 5 and leave the
    // range 5 to 5.
    update_file_group_at(set, group_position, [&](FileGroup& g) { g.last_file = index; });
    return index;
}

}  // namespace is6cab

namespace is6cab {

std::uint32_t insert_entries_into_group(CabinetSet& set, std::size_t group_position,
                                        std::uint32_t count) {
    const std::uint32_t index = insertion_point(set, file_group_at(set, group_position));
    if (count == 0) return index;
    if (UINT32_MAX - set.files.size() < count) throw DamagedSet("file table full");

    set.files.insert(set.files.begin() + static_cast<std::ptrdiff_t>(index), count,
                     FileDescriptor{});
    for (std::size_t position = 0; position < set.file_groups.size(); ++position) {
        if (position == group_position) continue;
        update_file_group_at(set, position, [&](FileGroup& other) {
            // With index 4 and count 2, a range 4 to 6 becomes 6 to 8, a range 2 to 6 becomes 2 to
            // 8, and a range 0 to 3 stays.
            for (std::uint32_t step = 0; step < count; ++step) {
                const std::uint32_t at = index + step;
                if (other.first_file >= at) {
                    ++other.first_file;
                    ++other.last_file;
                } else if (other.last_file >= at) {
                    ++other.last_file;
                } else {
                    break;  // behind the place it stays so for every later step
                }
            }
        });
    }
    // One call moves an index at or behind its place; the places go up by one a call, as
    // the moved index does, so an index moves in every call until it would pass 2^32 - 1.
    auto renumber = [&](std::uint32_t& link) {
        if (link < index) return;
        // Comparing by subtraction avoids overflow in the test itself. With count 3, link 7
        // becomes 10, while 2^32 - 2 has room for only one more and becomes 0.
        link = UINT32_MAX - link < count ? 0 : link + count;
    };
    for (std::size_t i = 0; i < set.files.size(); ++i) {
        if (i == index) {
            // Together with the loop's own ++i this skips exactly count entries.
            i += count - 1;  // the new entries link nowhere
            continue;
        }
        renumber(set.files[i].link_previous);
        renumber(set.files[i].link_next);
    }
    update_file_group_at(set, group_position,
                         [&](FileGroup& g) { g.last_file = index + count - 1; });
    return index;
}

}  // namespace is6cab
