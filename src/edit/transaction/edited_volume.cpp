/*
 * Keeps a held volume as a list of stretches that map positions in the edited volume to positions
 * on disk, so cuts and appends change only this list and the length. Without an index, a cut
 * rebuilds the list at once. With one, removals gather as dropped disk ranges until settle_layout
 * works the positions out again. An appender writes behind the disk data, and its bytes join the
 * list only at finish.
 */
#include "edit/transaction/edited_volume.hpp"

#include <algorithm>
#include <stdexcept>

#include "edit/transaction/edit_transaction.hpp"
#include "stream/stream_copy.hpp"

namespace is6cab {

EditedVolume::EditedVolume(std::uint32_t number, File file, const HeaderBlock& block,
                           std::uint64_t disk_length)
    : number_(number),
      file_(std::move(file)),
      block_(block),
      block_on_disk_(block),
      length_(disk_length) {
    // An empty file gets no stretch; cut and appended skip empty pieces too, so no stretch has
    // size zero.
    if (length_ > 0) stretches_.push_back({0, 0, length_});
}

// Cutting {20, 30, 100} from the single stretch {0, 0, 100} keeps {0, 0, 20} and {20, 30, 70},
// with length 20 + 70 = 90.
void EditedVolume::cut(const VolumeCut& cut) {
    if (contents_) throw std::logic_error("a cut of an indexed volume that bypasses its index");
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
    // The lower part goes first, which keeps the list in order of both positions.
    keep(0, cut.start, 0);
    keep(cut.next, cut.tail, cut.start);
    stretches_ = std::move(kept);
    length_ = cut.start + cut.moved();
}

void EditedVolume::truncate(std::uint64_t length) {
    if (length > length_) throw std::logic_error("a held volume can only be cut short");
    // With next equal to tail no block moves down, so only [0, length) is kept.
    cut({length, length, length});
}

std::uint64_t EditedVolume::appended(std::uint64_t from, std::uint64_t size) {
    const std::uint64_t at = length_;
    // With the index the stretches keep only where the bytes lie on disk until settled.
    if (size > 0) stretches_.push_back({at, from, size});
    length_ += size;
    return contents_ ? contents_->appended(at, from, size) : at;
}

bool EditedVolume::in_place() const {
    // Cutting off just the tail leaves this true, but an append placed further along on disk then
    // makes it false.
    return std::all_of(stretches_.begin(), stretches_.end(),
                       [](const Stretch& s) { return s.at == s.from; });
}

std::uint64_t EditedVolume::disk_end() const {
    return stretches_.empty() ? 0 : stretches_.back().from + stretches_.back().size;
}

void EditedVolume::drop_on_disk(std::uint64_t from, std::uint64_t to) {
    dropped_.add(from, to);
}

void EditedVolume::set_indexed_length(std::uint64_t length) {
    if (!contents_) throw std::logic_error("an indexed length for a volume without an index");
    length_ = length;
}

// Disk stretch [0, 100) with [20, 30) dropped becomes {0, 0, 20} and {20, 30, 70}; the final
// position, 90, must match the length set through the index.
void EditedVolume::settle_layout() {
    std::vector<Stretch> kept;
    std::uint64_t at = 0;
    for (const Stretch& s : stretches_)
        for (const auto& [begin, end] : dropped_.gaps(s.from, s.from + s.size)) {
            if (!kept.empty() && kept.back().from + kept.back().size == begin)
                kept.back().size += end - begin;
            else
                kept.push_back({at, begin, end - begin});
            at += end - begin;
        }
    if (at != length_) throw std::logic_error("a held volume's index lost track of its bytes");
    stretches_ = std::move(kept);
    dropped_ = ByteRanges();
    contents_.reset();
}

VolumeAppender::VolumeAppender(EditTransaction& edit, EditedVolume& volume, std::uint64_t start)
    : edit_(&edit), volume_(&volume), start_(start), end_(start) {
    volume_->appending_ = true;
}

VolumeAppender::VolumeAppender(VolumeAppender&& other) noexcept
    : edit_(other.edit_), volume_(other.volume_), start_(other.start_), end_(other.end_) {
    // Keeps the moved-from object's destructor from clearing the flag while the new appender is
    // still at work.
    other.volume_ = nullptr;
}

VolumeAppender::~VolumeAppender() {
    // An append that stopped part-way leaves bytes behind the volume's end on disk; they are
    // the edit's own, and a rollback cuts them off.
    if (volume_) volume_->appending_ = false;
}

void VolumeAppender::copy_from(File& source, std::uint64_t offset, std::uint64_t size) {
    edit_->require_appending(*volume_, "copy_from");
    // The system may copy fewer bytes than asked; both positions step past those before copy_range
    // takes the rest.
    const std::uint64_t copied = source.copy_to(offset, volume_->file_, end_, size);
    offset += copied;
    end_ += copied;
    copy_range(source, &offset, volume_->file_, &end_, size - copied, COPY_PLAIN, nullptr);
}

std::uint64_t VolumeAppender::finish(std::uint64_t end) {
    // Comes before the stretch is recorded: if it throws, the layout is unchanged and the
    // destructor still clears the flag.
    edit_->finish_append(*volume_, start_, end);
    volume_->appending_ = false;
    const std::uint64_t at = volume_->appended(start_, end - start_);
    // The appender is spent from here on; its other calls that reach the volume would go through
    // null.
    volume_ = nullptr;
    return at;
}

}  // namespace is6cab
