/*
 * Turns the pieces of a volume into groups ordered by offset, and tells where each lies after any
 * number of cuts without rewriting stored offsets. The index function gathers the pieces from the
 * file table and the block, and gives up on a layout it cannot track. From then on a group is
 * named by its rank, its place in groups_, which stays valid because groups are only appended,
 * never erased. Giving up a holder only changes counts; a cut is recorded separately through
 * lower_behind. The gaps in points_ and their sums in tree_ must change together, and live_ must
 * follow every change of a group's counts.
 */
#include "edit/transaction/volume_contents.hpp"

#include <algorithm>

#include "cabset/bytes.hpp"

namespace is6cab {
namespace {

// One claim on bytes of the volume. Entries that share an offset each add their own, so the same
// bytes are counted once per holder.
struct Holder {
    std::uint64_t offset;
    std::uint64_t size;
};

bool continues_from_here(const HeaderBlock& block, std::uint32_t index) {
    return block.common.last_file_continues() && block.volume.last_file_index == index;
}

bool continued_into_here(const HeaderBlock& block, std::uint32_t index) {
    return block.common.first_file_continued() && block.volume.first_file_index == index;
}

// Every piece of the volume behind its block, as taking one removal over the table counts
// them; none when some piece could not be followed through the index.
std::optional<std::vector<Holder>> holders_of(const CabinetSet& set, std::uint32_t number,
                                              const HeaderBlock& block) {
    std::vector<Holder> holders;
    for (std::uint32_t i = 0; i < set.files.size(); ++i) {
        const FileDescriptor& file = set.files[i];
        if (file.is_vacant() || file.volume != number) continue;
        // An entry whose offset and piece differ, or that says its data began before this
        // volume, is lowered by its offset and counted by its piece: the table's way only.
        if (continued_into_here(block, i)) return std::nullopt;
        Holder piece{file.data_offset, file.compressed_size};
        if (continues_from_here(block, i)) {
            if (file.data_offset != block.volume.last_file_offset) return std::nullopt;
            // The entry's own size does not serve for a file that runs on: the block tells how
            // much of it lies in this volume.
            piece.size = block.volume.last_file_size_compressed;
        }
        // A piece said to begin inside the block is left out, not refused, so it gets no group.
        if (piece.offset >= HEADER_BLOCK_SIZE) holders.push_back(piece);
    }
    // An entry that names an earlier volume was passed over by the loop, so this piece can come
    // only from the block.
    if (block.common.first_file_continued() && block.volume.first_file_offset >= HEADER_BLOCK_SIZE)
        holders.push_back(
            {block.volume.first_file_offset, block.volume.first_file_size_compressed});
    return holders;
}

}  // namespace

std::optional<VolumeContents> VolumeContents::index(const CabinetSet& set, std::uint32_t number,
                                                    const HeaderBlock& block,
                                                    std::uint64_t length) {
    std::optional<std::vector<Holder>> holders = holders_of(set, number, block);
    if (!holders) return std::nullopt;
    std::sort(holders->begin(), holders->end(), [](const Holder& a, const Holder& b) {
        return a.offset != b.offset ? a.offset < b.offset : a.size < b.size;
    });
    VolumeContents contents;
    std::uint64_t end = HEADER_BLOCK_SIZE;
    for (const Holder& holder : *holders) {
        // Compared by subtraction, as offset plus size could overflow: with length 1000, a piece
        // of 200 at 900 fails because only 100 bytes remain.
        if (holder.offset > length || holder.size > length - holder.offset) return std::nullopt;
        if (contents.groups_.empty() || contents.groups_.back().base != holder.offset) {
            // After a piece of 300 at 1000 the end is 1300: a next piece at 1299 is refused, one
            // at 1300 or further on is taken.
            if (holder.offset < end) return std::nullopt;
            contents.groups_.push_back({holder.offset, holder.offset, 0, 0, 0});
        }
        StoredGroup& group = contents.groups_.back();
        if (holder.size == 0) {
            ++group.empty;
        } else {
            if (group.full > 0 && group.size != holder.size) return std::nullopt;
            group.size = holder.size;
            ++group.full;
        }
        end = group.base + group.size;
    }
    // One point more than there are groups, so that a cut behind the last group has a place to be
    // recorded.
    contents.grow(contents.groups_.size() + 1);
    for (std::uint32_t rank = 0; rank < contents.groups_.size(); ++rank)
        contents.live_.insert(contents.live_.end(), rank);
    return contents;
}

// Sums points_[0] to points_[rank], dropping the lowest set bit of i at each step: rank 5 starts
// at i = 6 and adds tree_[6] (points 4 and 5) and tree_[4] (points 0 to 3).
std::uint64_t VolumeContents::lowered(std::uint32_t rank) const {
    std::uint64_t sum = 0;
    for (std::size_t i = rank + 1; i > 0; i -= i & (~i + 1)) sum += tree_[i];
    return sum;
}

void VolumeContents::grow(std::size_t points) {
    if (points <= points_.size()) return;
    points_.resize(std::max(points, points_.size() * 2));
    // Rebuilt whole: the tree's ranges change with its size.
    tree_.assign(points_.size() + 1, 0);
    // Each node is complete when reached, since its children have lower numbers, so passing its
    // sum on to its parent builds the tree in one pass.
    for (std::size_t i = 1; i <= points_.size(); ++i) {
        tree_[i] += points_[i - 1];
        const std::size_t parent = i + (i & (~i + 1));
        if (parent <= points_.size()) tree_[parent] += tree_[i];
    }
}

std::uint64_t VolumeContents::current_of(std::uint32_t rank) const {
    return groups_[rank].base - lowered(rank);
}

std::uint32_t VolumeContents::rank_of(std::uint64_t base) const {
    auto found = std::lower_bound(groups_.begin(), groups_.end(), base,
                                  [](const StoredGroup& g, std::uint64_t b) { return g.base < b; });
    return static_cast<std::uint32_t>(found - groups_.begin());
}

// A base past the last group gets the sum of all gaps recorded up to the point behind that group.
std::uint64_t VolumeContents::current(std::uint64_t base) const {
    return base - lowered(rank_of(base));
}

std::optional<std::uint32_t> VolumeContents::group_at(std::uint64_t base) const {
    const std::uint32_t rank = rank_of(base);
    if (rank == groups_.size() || groups_[rank].base != base) return std::nullopt;
    return rank;
}

std::optional<std::uint32_t> VolumeContents::top() const {
    if (live_.empty()) return std::nullopt;
    return *live_.rbegin();
}

void VolumeContents::set_live(std::uint32_t rank) {
    if (groups_[rank].live())
        live_.insert(rank);
    else
        live_.erase(rank);
}

bool VolumeContents::forget(std::uint64_t base, std::uint64_t size) {
    const std::optional<std::uint32_t> rank = group_at(base);
    if (!rank) return false;
    StoredGroup& group = groups_[*rank];
    if (size == 0 ? group.empty == 0 : group.full == 0 || group.size != size) return false;
    --(size == 0 ? group.empty : group.full);
    set_live(*rank);
    return true;
}

bool VolumeContents::hold(std::uint64_t base, std::uint64_t size) {
    const std::optional<std::uint32_t> rank = group_at(base);
    if (!rank) return false;
    StoredGroup& group = groups_[*rank];
    // Bytes that another holder gave up may have been cut since: only the same piece again.
    if (size != 0 && (group.full == 0 || group.size != size)) return false;
    ++(size == 0 ? group.empty : group.full);
    set_live(*rank);
    return true;
}

// The gap starts at the next rank, so the group itself stays put: a gap of 100 behind rank 2 goes
// into points_[3], and lowered(3) grows by 100 while lowered(2) does not.
void VolumeContents::lower_behind(std::uint32_t rank, std::uint64_t gap) {
    grow(rank + 2);
    points_[rank + 1] += gap;
    for (std::size_t i = rank + 2; i <= points_.size(); i += i & (~i + 1)) tree_[i] += gap;
}

std::uint64_t VolumeContents::appended(std::uint64_t at, std::uint64_t disk, std::uint64_t size) {
    const auto rank = static_cast<std::uint32_t>(groups_.size());
    grow(rank + 2);
    // The gaps so far are added so that current() takes them off again: data at 900 after cuts of
    // 100 gets base 1000. It has to go at the volume's end, because rank_of searches groups_ by
    // ascending base.
    const std::uint64_t base = at + lowered(rank);
    // Only empty holders can be left where the volume ends: the new data takes their place.
    if (!groups_.empty() && groups_.back().base == base) {
        StoredGroup& last = groups_.back();
        if (size > 0) {
            last.disk = disk;
            last.size = size;
            ++last.full;
        } else {
            ++last.empty;
        }
        set_live(rank - 1);
        return base;
    }
    groups_.push_back({base, disk, size, size > 0 ? 1u : 0u, size > 0 ? 0u : 1u});
    live_.insert(rank);
    return base;
}

}  // namespace is6cab
