/*
 * Counts the entries naming each volume and, for each group, those past volume 1, so that choosing
 * a volume needs no scan of the file table. Construction counts everything; after that each change
 * of an entry's volume has to be reported with its old and new number, or the counts drift. The
 * set is held by pointer and must outlive the object.
 */
#include "edit/plan/volume_use.hpp"

#include <algorithm>

#include "edit/plan/remove.hpp"

namespace is6cab {

VolumesInUse::VolumesInUse(const CabinetSet& set) : set_(&set) {
    recount();
}

std::uint32_t VolumesInUse::highest() const {
    return highest_;
}

bool VolumesInUse::group_reaches_past_first(std::uint32_t index) const {
    const std::optional<std::size_t> position = groups_.position_of(index);
    return position && past_first_[*position] > 0;
}

void VolumesInUse::volume_changed(std::uint32_t index, std::uint16_t before, std::uint16_t now) {
    if (before == now) return;
    --entries_in_volume_[before];
    ++entries_in_volume_[now];
    // Raised first, as the new volume may lie above the old highest; the loop then steps down over
    // emptied volumes. When the only entry in 5 moves to 2 while 3 is in use, it stops at 3.
    highest_ = std::max<std::uint32_t>(highest_, now);
    while (highest_ > 1 && entries_in_volume_[highest_] == 0) --highest_;
    // 1 to 3 gives +1, 3 to 1 gives -1, and 2 to 5 gives 0, which leaves the group counts alone.
    const int change = (now > 1) - (before > 1);
    if (change == 0) return;
    for (std::size_t i = 0; i < ranges_.size(); ++i)
        if (ranges_[i].first <= index && index < ranges_[i].end) past_first_[i] += change;
}

void VolumesInUse::recount() {
    const std::vector<FileDescriptor>& files = set_->files;
    entries_in_volume_.assign(UINT16_MAX + 1, 0);
    // past[i]: the entries before i that name a volume past 1.
    std::vector<std::uint32_t> past(files.size() + 1, 0);
    for (std::size_t i = 0; i < files.size(); ++i) {
        ++entries_in_volume_[files[i].volume];
        past[i + 1] = past[i] + (files[i].volume > 1);
    }
    highest_ = UINT16_MAX;
    while (highest_ > 1 && entries_in_volume_[highest_] == 0) --highest_;

    groups_ = FileGroupLookup(*set_);
    ranges_.clear();
    past_first_.clear();
    for (std::size_t position = 0; position < set_->file_groups.size(); ++position) {
        const FileGroup group = file_group_at(*set_, position);
        // Within the file table: an empty range (first past last) may begin anywhere.
        const std::uint64_t first = std::min<std::uint64_t>(group.first_file, files.size());
        Range range{first, first};
        if (group.first_file <= group.last_file)
            range.end = std::min<std::uint64_t>(files.size(), group.last_file + 1ull);
        ranges_.push_back(range);
        // Volumes 1, 2, 3 make `past` 0, 0, 1, 2, so the range from 1 to 3 counts 2 - 0 = 2.
        past_first_.push_back(past[range.end] - past[range.first]);
    }
}

void remove_file_data(EditTransaction& edit, VolumesInUse& volumes, LinkReferrers& links,
                      std::uint32_t file_index) {
    const CabinetSet& set = edit.set();
    // Noted before the removal, which clears the entry's link and may overwrite the next member's
    // volume.
    std::optional<std::uint32_t> next;
    std::uint16_t next_volume = 0;
    if (file_index < set.files.size()) {
        const FileDescriptor& file = set.files[file_index];
        if (file.has_next() && file.link_next < set.files.size()) {
            next = file.link_next;
            next_volume = set.files[*next].volume;
        }
    }
    remove_file_data(edit, links, file_index);
    if (next) volumes.volume_changed(*next, next_volume, set.files[*next].volume);
}

}  // namespace is6cab
