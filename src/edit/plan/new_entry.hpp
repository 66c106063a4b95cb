#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "cabset/dos_time.hpp"
#include "edit/plan/volume_use.hpp"
#include "edit/transaction/edit_transaction.hpp"

// The entry a new file of a group takes, and what the entry records of its disk file.
namespace is6cab {

// The entries that the files of one add run take in the group at `group_position`, each
// file (a directory index and a name) asked for in turn. A file takes the group's entry of the
// same name and directory; else the group's first vacant entry, cleared but for its volume;
// else a new entry right behind the group's range, every later index of the catalogue and of
// the volume blocks the edit holds moving up by one, as insert_entry_into_group and
// shift_volume_file_indices(edit, 1, index, less_or_equal, 1) do it.
//
// Names are found through a map. The new entries go into the table all at once, when the
// first is asked for: as many as the files still to come whose name is new, with the links,
// the group ranges and the volume blocks of the set renumbered once. Only the volumes that
// each step would have reached follow: when a later step reaches fewer (a volume at the top
// of the set no longer runs on), the volumes it leaves give back the steps they did not
// take. A catalogue whose indices would wrap around in that time takes the entries one by one.
class GroupEntries {
  public:
    struct NamedFile {
        std::uint16_t directory_index;
        std::string name;
    };
    GroupEntries(EditTransaction& edit, VolumesInUse& volumes, std::size_t group_position,
                 const std::vector<NamedFile>& files);

    struct Entry {
        std::uint32_t index;
        bool same_name;       // the entry held a file of the same name, with its data
        bool vacant = false;  // the entry was one of the group's vacant entries
    };
    // The entry of file `i` of the list, asked for in the list's order.
    Entry take(std::size_t i);

  private:
    std::uint32_t take_new_entry(std::size_t i);
    std::uint32_t begin_insertions(std::size_t i);
    void follow_later_step();
    // Volumes 1 up to the end of the walk of shift_volume_file_indices, held.
    std::vector<EditedVolume*> walk_volumes();
    std::uint32_t walk_end(std::uint32_t from) const;

    EditTransaction* edit_;
    VolumesInUse* volumes_;
    std::size_t group_position_;
    std::vector<std::string> keys_;                         // of each file
    std::unordered_map<std::string, std::uint32_t> named_;  // first entry of each key
    std::vector<std::uint32_t> vacant_;                     // the group's, in order
    std::size_t next_vacant_ = 0;

    enum class Insertions { none, batch, one_by_one };
    Insertions insertions_ = Insertions::none;
    std::uint32_t first_new_ = 0;        // the batch's first entry
    std::uint32_t count_ = 0;            // entries in the batch
    std::uint32_t taken_ = 0;            // of them
    std::vector<EditedVolume*> walked_;  // volumes 1 to the first step's end
    std::vector<EditedVolume*> warned_;  // those whose block draws warnings
    std::uint32_t reach_ = 0;            // the last step's walk end
};

// The attributes a disk file is recorded with: archive, and read-only when its owner may
// not write it. A file that cannot be examined draws a warning, counts as writable, and
// clears `examined` when given.
std::uint32_t file_attributes_of(const std::string& disk_path, bool* examined = nullptr);

// A disk file's modification time (UTC) as a DOS date and time, clamped to the dates one
// can hold. A file that cannot be examined draws a warning and gives none.
std::optional<DosDateTime> file_dos_time_of(const std::string& disk_path);

}  // namespace is6cab
