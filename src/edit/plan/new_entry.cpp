/*
 * Hands out file table entries for files added to a group, and reads a disk file's attributes and
 * time. The constructor maps the names the group holds and lists its vacant entries; take looks in
 * the map, then uses up the vacancies, and only then inserts. The first insertion chooses between
 * one batch and single steps, and later calls follow that choice. Indices are kept between calls,
 * so nothing else may renumber the table meanwhile.
 */
#include "edit/plan/new_entry.hpp"

#include <algorithm>
#include <stdexcept>
#include <unordered_set>

#include "base/diagnostics.hpp"
#include "cabset/bytes.hpp"
#include "cabset/file_descriptor.hpp"
#include "cabset/file_table_edits.hpp"
#include "cabset/records.hpp"
#include "edit/plan/volume_indices.hpp"
#include "platform/filesystem.hpp"
#include "platform/path.hpp"

namespace is6cab {

namespace {

// The directory index takes exactly two bytes, high byte first, so it cannot run together with the
// name behind it: directory 258 gives the bytes 1 and 2.
std::string key_of(std::uint16_t directory_index, const std::string& name) {
    return std::string{static_cast<char>(directory_index >> 8),
                       static_cast<char>(directory_index & 0xFF)} +
           name_key(name);
}

// The subtraction wraps modulo 2^32 and is then read as signed: given 5, a header index of 7
// yields -2, while 0xFFFFFFFF yields 6 and so counts as lying below.
std::int32_t signed_difference(std::uint32_t given, std::uint32_t header_index) {
    return static_cast<std::int32_t>(given - header_index);
}

}  // namespace

GroupEntries::GroupEntries(EditTransaction& edit, VolumesInUse& volumes, std::size_t group_position,
                           const std::vector<NamedFile>& files)
    : edit_(&edit), volumes_(&volumes), group_position_(group_position) {
    const CabinetSet& set = edit.set();
    keys_.reserve(files.size());
    for (const NamedFile& file : files) keys_.push_back(key_of(file.directory_index, file.name));
    const FileGroup group = file_group_at(set, group_position);
    if (group.first_file > group.last_file) return;
    // Adding 1ull widens the sum, so a last_file of 0xFFFFFFFF does not wrap to 0; a range that
    // runs past the table ends with the table.
    const std::uint64_t end = std::min<std::uint64_t>(set.files.size(), group.last_file + 1ull);
    for (std::uint64_t i = group.first_file; i < end; ++i) {
        const FileDescriptor& file = set.files[i];
        if (file.is_vacant())
            vacant_.push_back(static_cast<std::uint32_t>(i));
        else
            named_.try_emplace(key_of(file.directory_index, file.name),
                               static_cast<std::uint32_t>(i));
    }
}

GroupEntries::Entry GroupEntries::take(std::size_t i) {
    if (auto found = named_.find(keys_.at(i)); found != named_.end()) return {found->second, true};
    // Noted before take_new_entry, which moves next_vacant_ on.
    const bool vacant = next_vacant_ < vacant_.size();
    const std::uint32_t index = take_new_entry(i);
    // A later file with the same key finds this entry and is answered with same_name, so it needs
    // no entry of its own.
    named_.emplace(keys_[i], index);
    return {index, false, vacant};
}

std::uint32_t GroupEntries::take_new_entry(std::size_t i) {
    CabinetSet& set = edit_->set();
    if (next_vacant_ < vacant_.size()) {
        FileDescriptor& file = set.files[vacant_[next_vacant_]];
        FileDescriptor cleared;
        cleared.volume = file.volume;
        file = std::move(cleared);
        return vacant_[next_vacant_++];
    }
    switch (insertions_) {
        case Insertions::none:
            return begin_insertions(i);
        case Insertions::batch:
            follow_later_step();
            return first_new_ + taken_++;
        case Insertions::one_by_one:
            break;
    }
    const std::uint32_t index = insert_entry_into_group(set, group_position_);
    shift_volume_file_indices(*edit_, 1, index, IndexRelation::less_or_equal, 1);
    volumes_->recount();
    return index;
}

// Slot n - 1 of walked_ holds volume n. Starting from 2, with volume 2 running on and volume 3
// not, the result is 3.
std::uint32_t GroupEntries::walk_end(std::uint32_t from) const {
    std::uint32_t number = std::max<std::uint32_t>(from, 1);
    while (number <= walked_.size() && walked_[number - 1]->block().common.last_file_continues())
        ++number;
    return number;
}

std::vector<EditedVolume*> GroupEntries::walk_volumes() {
    // As shift_volume_file_indices walks: every volume up to the highest in use, and on while
    // the last one's last file continues.
    std::vector<EditedVolume*> walked;
    const std::uint32_t top = volumes_->highest();
    for (std::uint32_t number = 1;; ++number) {
        walked.push_back(&edit_->volume(number));
        const bool continues = walked.back()->block().common.last_file_continues();
        if (!(number + 1 <= top || continues)) return walked;
        if (number == UINT32_MAX) throw DamagedSet("volume numbers run out");
    }
}

std::uint32_t GroupEntries::begin_insertions(std::size_t i) {
    CabinetSet& set = edit_->set();
    // The files still to come that no entry holds yet, each name once.
    std::unordered_set<std::string> fresh;
    // The vacancies are used up by now, so each distinct key left takes one new entry: keys a, b,
    // a with b already held count 1. File i is itself new, so the count is at least 1.
    for (std::size_t j = i; j < keys_.size(); ++j)
        if (!named_.contains(keys_[j])) fresh.insert(keys_[j]);
    const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(fresh.size(), INT32_MAX));

    const FileGroup group = file_group_at(set, group_position_);
    const std::uint64_t at =
        group.first_file > group.last_file ? group.first_file : std::uint64_t{group.last_file} + 1;
    if (at > set.files.size()) throw DamagedSet("file group range outside the file table");
    if (set.files.size() >= UINT32_MAX) throw DamagedSet("file table full");
    const auto index = static_cast<std::uint32_t>(at);
    walked_ = walk_volumes();

    // Whether any index that the steps move could wrap around before the last step, where
    // moving them all at once would differ from moving them step by step.
    const std::uint64_t last_step = std::uint64_t{index} + count;
    bool wraps = last_step > INT32_MAX || set.files.size() + count > INT32_MAX;
    // With a count of 3, a value of UINT32_MAX - 2 would wrap while UINT32_MAX - 3 still fits;
    // values below index do not move.
    auto passes_top = [&](std::uint32_t value) {
        return value >= index && value > UINT32_MAX - count;
    };
    for (const FileDescriptor& file : set.files)
        wraps = wraps || passes_top(file.link_previous) || passes_top(file.link_next);
    for (std::size_t position = 0; position < set.file_groups.size() && !wraps; ++position) {
        const FileGroup other = file_group_at(set, position);
        wraps = passes_top(other.first_file) || passes_top(other.last_file);
    }
    // A header index below the insertion point stays while that point climbs step by step, so
    // their difference grows. Past INT32_MAX it would turn negative and the header index would
    // start to move, which a single batch cannot reproduce.
    auto turns = [&](std::uint32_t header_index) {
        const std::int32_t difference = signed_difference(index, header_index);
        return difference > 0 && difference > INT32_MAX - static_cast<std::int32_t>(count);
    };
    for (EditedVolume* volume : walked_)
        wraps = wraps || turns(volume->block().volume.first_file_index) ||
                turns(volume->block().volume.last_file_index);

    // When something wraps, this call makes the first step alone and take_new_entry makes the
    // others as they are asked for.
    const std::uint32_t steps = wraps ? 1 : count;
    for (EditedVolume* volume : walked_) {
        for (std::uint32_t* header_index :
             {&volume->block().volume.first_file_index, &volume->block().volume.last_file_index})
            if (signed_difference(index, *header_index) <= 0) *header_index += steps;
        if (!looks_like_installshield(volume->block())) warned_.push_back(volume);
    }
    if (wraps) {
        insertions_ = Insertions::one_by_one;
        insert_entry_into_group(set, group_position_);
    } else {
        insertions_ = Insertions::batch;
        first_new_ = insert_entries_into_group(set, group_position_, count);
        count_ = count;
        // The entry returned below is the batch's first, so the next call hands out first_new_ +
        // 1.
        taken_ = 1;
        reach_ = static_cast<std::uint32_t>(walked_.size());
    }
    volumes_->recount();
    return index;
}

void GroupEntries::follow_later_step() {
    if (taken_ >= count_) throw std::logic_error("more new entries than counted");
    // The warnings this step's walk would have drawn, volume by volume.
    const std::uint32_t reach = walk_end(volumes_->highest());
    for (EditedVolume* volume : warned_)
        if (volume->number() <= reach) warn_again_if_not_installshield(volume->block());
    // The volumes this step no longer reaches took the steps from this one on too soon.
    const std::uint32_t early = count_ - taken_;
    // taken_ does not count this step yet. With first_new_ 8, count_ 5 and taken_ 2, early is 3:
    // an index of 10 was raised to 15, is not below 13, and drops to 12, keeping the two steps it
    // did take.
    for (std::uint32_t number = reach + 1; number <= reach_; ++number) {
        VolumeHeader& header = walked_[number - 1]->block().volume;
        for (std::uint32_t* header_index : {&header.first_file_index, &header.last_file_index})
            if (signed_difference(first_new_ + count_, *header_index) <= 0) *header_index -= early;
    }
    // The reach only falls, so a volume gives its steps back once.
    reach_ = std::min(reach_, reach);
}

// `examined` is cleared on failure but not set on success, so the caller must start it as true.
std::uint32_t file_attributes_of(const std::string& disk_path, bool* examined) {
    const std::optional<bool> writable = owner_can_write(disk_path);
    if (!writable) {
        warn_attributes(to_native_path(disk_path));
        if (examined) *examined = false;
    }
    return writable.value_or(true) ? ATTRIBUTE_ARCHIVE : ATTRIBUTE_ARCHIVE | ATTRIBUTE_READ_ONLY;
}

// An empty result means the time could not be read; a time outside the DOS range is clamped and
// still returned.
std::optional<DosDateTime> file_dos_time_of(const std::string& disk_path) {
    const std::optional<std::int64_t> seconds = modification_time(disk_path);
    if (!seconds) {
        warn_get_modification_time(to_native_path(disk_path));
        return std::nullopt;
    }
    return clamped_dos_date_time(*seconds);
}

}  // namespace is6cab
