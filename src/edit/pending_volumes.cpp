#include "edit/pending_volumes.hpp"

#include <algorithm>

#include "base/diagnostics.hpp"
#include "cabset/checked_io.hpp"
#include "edit/set_changes.hpp"

namespace is6cab {

PendingVolume::PendingVolume(OpenedVolume opened)
    : opened_(std::move(opened)), length_(volume_length(opened_)) {
    if (length_ > 0) stretches_.push_back({0, 0, length_});
}

void PendingVolume::cut(const VolumeCut& cut) {
    std::vector<Stretch> kept;
    kept.reserve(stretches_.size() + 1);
    // The part of the volume in [low, high) goes to `to`; a stretch that runs on in the
    // volume and on disk alike grows instead of making a new one.
    auto keep = [&](std::uint64_t low, std::uint64_t high, std::uint64_t to) {
        for (const Stretch& s : stretches_) {
            const std::uint64_t begin = std::max(low, s.at);
            const std::uint64_t end = std::min(high, s.at + s.size);
            if (begin >= end) continue;
            const Stretch part{to + (begin - low), s.from + (begin - s.at), end - begin};
            if (!kept.empty() && kept.back().at + kept.back().size == part.at &&
                kept.back().from + kept.back().size == part.from)
                kept.back().size += part.size;
            else
                kept.push_back(part);
        }
    };
    keep(0, cut.start, 0);
    keep(cut.next, cut.tail, cut.start);
    stretches_ = std::move(kept);
    length_ = cut.start + cut.moved();
}

void PendingVolume::truncate(std::uint64_t length) {
    cut({length, length, length});
}

std::uint64_t PendingVolume::appended(std::uint64_t from, std::uint64_t size) {
    const std::uint64_t at = length_;
    if (size > 0) stretches_.push_back({at, from, size});
    length_ += size;
    return at;
}

void PendingVolume::write_out() {
    // Each stretch lies on disk at or above its place, and behind the places of the
    // stretches before it: moved in order, none is written over before it has moved.
    for (const Stretch& s : stretches_)
        if (s.from != s.at) move_block_down(opened_, s.from, s.at, s.size);
    if (volume_length(opened_) != length_) truncate_volume(opened_, length_);
    write_volume_block(opened_);
    opened_.file.close();
}

PendingVolume& PendingVolumes::open(std::uint32_t number) {
    auto found = volumes_.find(number);
    if (found == volumes_.end()) {
        OpenedVolume opened =
            open_volume_and_read_header(*set_, number, "cab", OpenMode::read_write);
        return volumes_.emplace(number, PendingVolume(std::move(opened))).first->second;
    }
    // The checks of reading a block; an edit changes neither value.
    const CommonHeader& common = found->second.block().common;
    if (common.signature != CAB_SIGNATURE) warn_not_installshield();
    if (!(common.version & CAB_VERSION_BIT)) warn_not_installshield();
    return found->second;
}

void PendingVolumes::edit_blocks_on_disk(const std::function<void()>& edit) {
    for (auto& [number, volume] : volumes_) write_volume_block(volume.file());
    auto read_again = [&] {
        for (auto& [number, volume] : volumes_) {
            HeaderBlockBytes bytes{};
            read_exactly(volume.file().file, 0, bytes);
            volume.block() = read_header_block(bytes);
        }
    };
    try {
        edit();
    } catch (...) {
        read_again();
        throw;
    }
    read_again();
}

void PendingVolumes::write_out() {
    for (auto& [number, volume] : volumes_) volume.write_out();
    volumes_.clear();
}

void with_pending_volumes(const CabinetSet& set, bool hold,
                          const std::function<void(PendingVolumes*)>& edit) {
    if (!hold) {
        edit(nullptr);
        return;
    }
    // A failed edit is rolled back as it stands: what is held is dropped, never written out.
    PendingVolumes pending(set);
    edit(&pending);
    pending.write_out();
}

}  // namespace is6cab
