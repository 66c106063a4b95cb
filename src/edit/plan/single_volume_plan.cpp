#include "edit/plan/single_volume_plan.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "cabset/bytes.hpp"
#include "cabset/checked_io.hpp"
#include "platform/filesystem.hpp"

namespace is6cab {
namespace {

struct SourceVolume {
    HeaderBlock block;
    std::uint64_t length = 0;
};

bool has_no_data(const FileDescriptor& file) {
    return file.is_vacant() || file.data_offset == 0 || file.compressed_size == 0;
}

bool runs_on(const HeaderBlock& block, std::uint32_t index) {
    return block.volume.last_file_index == index && block.common.last_file_continues();
}

bool continues_into(const HeaderBlock& block, std::uint32_t index) {
    return block.volume.first_file_index == index && block.common.first_file_continued();
}

class Planner {
  public:
    Planner(const CabinetSet& set, const HeaderBlock& volume_2, std::uint64_t volume_2_end)
        : set_(set), end_(volume_2_end) {
        volumes_[2] = {volume_2, volume_2_end};
        plan_.first_file = volume_2.volume.last_file_index;
    }

    ConversionPlan run() {
        const std::uint32_t first = plan_.first_file;
        if (first >= set_.files.size()) throw DamagedSet("volume 2's last file outside the table");
        const std::vector<std::uint32_t> earlier = check_files_before(first);
        std::vector<std::uint32_t> members;
        for (std::uint32_t i = first; i < set_.files.size(); ++i) {
            const FileDescriptor& file = set_.files[i];
            std::uint64_t new_offset = end_;
            if (has_no_data(file)) {
                // An entry without stored data keeps offset 0: that is what says so.
                if (file.data_offset == 0) new_offset = 0;
            } else if (file.has_previous()) {
                data_holder(set_.files, i);  // a chain that loops or leaves the table is damage
                members.push_back(i);
            } else {
                new_offset = move_data(i);
            }
            plan_.new_offsets.push_back(new_offset);
        }
        move_earlier(earlier);
        place_releases();
        for (std::uint32_t i : members) plan_.new_offsets[i - first] = offset_of_predecessor(i);
        for (ConversionPlan::EarlierEntry& entry : plan_.earlier)
            if (is_member(entry.index)) entry.data_offset = offset_of_predecessor(entry.index);
        return std::move(plan_);
    }

  private:
    // The files before the walk that name a volume above 2, which goes: a patch stored their
    // data at the end of the highest volume, or an entry without data still names the volume
    // its data had. A file that begins in volume 1 or 2 and reads on past volume 2, as
    // extraction takes its pieces (where its pieces there hold less than its stored size),
    // would lose that data: that is damage.
    std::vector<std::uint32_t> check_files_before(std::uint32_t first) {
        std::vector<std::uint32_t> earlier;
        for (std::uint32_t i = 0; i < first; ++i) {
            const FileDescriptor& file = set_.files[i];
            if (file.volume > 2) {
                if (is_member(i)) data_holder(set_.files, i);
                earlier.push_back(i);
            } else if (!has_no_data(file) && !file.has_previous() && reads_past_volume_2(i)) {
                throw DamagedSet("a file before volume 2's last file reads on past volume 2");
            }
        }
        return earlier;
    }

    // Whether extraction, taking the file's piece in each volume in turn (a split file's by
    // the first- or last-file fields, any other file's whole), goes on past volume 2. The
    // conversion needs nothing else of volume 1: where it does not open, nothing is known.
    bool reads_past_volume_2(std::uint32_t index) {
        const FileDescriptor& file = set_.files[index];
        std::uint64_t remaining = file.compressed_size;
        for (std::uint32_t number = file.volume; remaining > 0; ++number) {
            if (number > 2) return true;
            const HeaderBlock* block = number == 2 ? &volume(2).block : volume_1_block();
            if (!block) return false;
            const std::optional<VolumePiece> piece = continued_piece(*block, index);
            if (!piece) return false;
            remaining -= std::min(piece->size, remaining);
        }
        return false;
    }

    // Opened once, also when it does not open.
    const HeaderBlock* volume_1_block() {
        if (!volume_1_read_) {
            volume_1_read_ = true;
            if (std::optional<OpenedVolume> opened = open_volume_quietly(set_, 1))
                volume_1_ = opened->block;
        }
        return volume_1_ ? &*volume_1_ : nullptr;
    }

    const SourceVolume& volume(std::uint32_t number) {
        auto found = volumes_.find(number);
        if (found != volumes_.end()) return found->second;
        OpenedVolume opened = open_volume_and_read_header(set_, number, "cab", OpenMode::read_only);
        const std::uint64_t length = length_or_exit(opened.file);
        return volumes_.emplace(number, SourceVolume{opened.block, length}).first->second;
    }

    // After the walk, the data of the files before it that lie in a volume above 2 is
    // appended in table order; each entry before the walk that names such a volume is
    // pointed into volume 2: a file at its new data, an entry without data at the end of
    // volume 2 (or offset 0, which says it has none), a chain member at its head's data.
    void move_earlier(const std::vector<std::uint32_t>& earlier) {
        for (std::uint32_t i : earlier) {
            const FileDescriptor& file = set_.files[i];
            std::uint64_t new_offset = file.data_offset == 0 ? 0 : end_;
            if (!has_no_data(file) && !file.has_previous()) new_offset = move_data(i);
            plan_.earlier.push_back({i, new_offset});
        }
    }

    // The file's data, piece by piece behind the end of volume 2, taken from the volumes it
    // spans as extraction takes it (whatever volume the file before it came from: a patch
    // stores at the end of the highest volume, out of table order); returns where it begins.
    std::uint64_t move_data(std::uint32_t index) {
        const FileDescriptor& file = set_.files[index];
        if (file.volume == 0) throw DamagedSet("stored data in volume 0");
        std::uint64_t remaining = file.compressed_size;
        std::uint32_t number = file.volume;
        std::uint64_t new_offset = end_;
        bool continued = false;

        const SourceVolume& own = volume(number);
        if (continues_into(own.block, index))
            throw DamagedSet("a file continued from before its own volume");
        // The first piece already lies at the end of volume 2: the rest joins it there.
        if (number == 2 && runs_on(own.block, index)) {
            const VolumePiece piece = piece_inside(
                own,
                {own.block.volume.last_file_offset, own.block.volume.last_file_size_compressed});
            if (piece.offset + piece.size == end_ && piece.size <= remaining) {
                remaining -= piece.size;
                new_offset = piece.offset;
                number = 3;
                continued = true;
            }
        }

        while (remaining > 0) {
            const SourceVolume& source = volume(number);
            const VolumePiece piece =
                piece_inside(source, piece_in(source.block, index, continued));
            if (continued && number == 2) plan_.clears_first_file_piece = true;
            const std::uint64_t size = std::min(piece.size, remaining);
            if (size > 0) copy(number, piece.offset, size);
            remaining -= size;
            if (remaining == 0) break;
            if (!runs_on(source.block, index)) throw DamagedSet("data ends before its stored size");
            if (number == UINT32_MAX) throw DamagedSet("volume numbers run out");
            ++number;
            continued = true;
        }
        return new_offset;
    }

    // The piece of file `index` in a volume with this block: a file continued into it is
    // given by the first-file fields, one that runs on out of it by the last-file fields,
    // any other by its own offset and size.
    VolumePiece piece_in(const HeaderBlock& block, std::uint32_t index, bool continued) const {
        const FileDescriptor& file = set_.files[index];
        if (continued) {
            if (!continues_into(block, index))
                throw DamagedSet("data runs on into a volume that does not continue it");
            return {block.volume.first_file_offset, block.volume.first_file_size_compressed};
        }
        if (runs_on(block, index))
            return {block.volume.last_file_offset, block.volume.last_file_size_compressed};
        return {file.data_offset, file.compressed_size};
    }

    static VolumePiece piece_inside(const SourceVolume& volume, VolumePiece piece) {
        if (piece.offset < HEADER_BLOCK_SIZE || piece.offset > volume.length ||
            piece.size > volume.length - piece.offset)
            throw DamagedSet("stored data outside its volume");
        return piece;
    }

    void copy(std::uint32_t number, std::uint64_t offset, std::uint64_t size) {
        if (size > UINT64_MAX - end_) throw DamagedSet("volume 2 would outgrow 64 bits");
        plan_.steps.push_back({ConversionStep::Kind::copy, number, offset, size});
        end_ += size;
    }

    // Each volume the data came from is let go right behind the last copy from it; the
    // other volumes above 2 of the set hold no file's data now (every file before the walk
    // keeps its data in volumes 1 and 2, or has moved) and go at the end. The set's volumes
    // are those its entries name, vacant ones included.
    void place_releases() {
        std::map<std::uint32_t, std::size_t> last_copy;
        std::uint32_t top = highest_volume(set_);
        for (std::size_t k = 0; k < plan_.steps.size(); ++k) {
            last_copy[plan_.steps[k].volume] = k;
            top = std::max(top, plan_.steps[k].volume);
        }
        std::vector<ConversionStep> steps;
        steps.reserve(plan_.steps.size() + last_copy.size());
        for (std::size_t k = 0; k < plan_.steps.size(); ++k) {
            steps.push_back(plan_.steps[k]);
            if (last_copy[plan_.steps[k].volume] == k)
                steps.push_back({ConversionStep::Kind::release, plan_.steps[k].volume, 0, 0});
        }
        for (std::uint32_t number = 3; number <= top && number != 0; ++number)
            if (!last_copy.count(number) && identity_of(set_file_path(set_, number, "cab")))
                steps.push_back({ConversionStep::Kind::release, number, 0, 0});
        plan_.steps = std::move(steps);
    }

    // A chain member takes its predecessor's offset as the conversion leaves it, also when
    // the predecessor comes later in the table.
    std::uint64_t offset_of_predecessor(std::uint32_t index) const {
        std::uint32_t previous = set_.files[index].link_previous;
        // data_holder has checked that the chain ends inside the table.
        while (is_member(previous) && moved_offset(previous))
            previous = set_.files[previous].link_previous;
        return moved_offset(previous).value_or(set_.files[previous].data_offset);
    }

    // The data_offset that the conversion gives the entry, when it moves it.
    std::optional<std::uint64_t> moved_offset(std::uint32_t index) const {
        const std::uint32_t first = plan_.first_file;
        if (index >= first) return plan_.new_offsets[index - first];
        auto found = std::lower_bound(plan_.earlier.begin(), plan_.earlier.end(), index,
                                      [](const ConversionPlan::EarlierEntry& entry,
                                         std::uint32_t i) { return entry.index < i; });
        if (found == plan_.earlier.end() || found->index != index) return std::nullopt;
        return found->data_offset;
    }

    bool is_member(std::uint32_t index) const {
        return !has_no_data(set_.files[index]) && set_.files[index].has_previous();
    }

    const CabinetSet& set_;
    std::uint64_t end_;
    std::map<std::uint32_t, SourceVolume> volumes_;
    std::optional<HeaderBlock> volume_1_;  // read only for the check of the files before the walk
    bool volume_1_read_ = false;
    ConversionPlan plan_;
};

}  // namespace

ConversionPlan plan_single_volume(const CabinetSet& set, const HeaderBlock& volume_2,
                                  std::uint64_t volume_2_end) {
    return Planner(set, volume_2, volume_2_end).run();
}

}  // namespace is6cab
