// Lays the stored data out in volume files: a file that continues from an earlier volume
// first, then the files that lie whole in the volume in table order, then a file that runs on
// into the next volume.

#include <map>
#include <stdexcept>
#include <string>

#include "builder/layout_parts.hpp"

namespace is6cab::testing::detail {
namespace {

struct Piece {
    std::uint32_t file = 0;
    std::uint64_t start = 0;  // within the file's stored form
    std::uint64_t size = 0;
};

struct VolumePlan {
    std::optional<Piece> continued_in;   // the volume's first file began earlier
    std::optional<Piece> continues_out;  // the volume's last file goes on
    std::vector<std::uint32_t> whole;
    bool middle = false;  // one piece covers the whole volume
};

[[noreturn]] void fail(const std::string& what) {
    throw std::invalid_argument(what);
}

// The expanded size of a piece, in proportion to its share of the stored bytes; the format
// never reads it, but keeps a sensible value.
std::uint64_t expanded_share(const Entry& e, const Piece& p, std::uint64_t stored) {
    if (stored == 0) return 0;
    const auto at = [&](std::uint64_t pos) {
        return static_cast<std::uint64_t>(static_cast<unsigned __int128>(e.expanded_size) * pos /
                                          stored);
    };
    return at(p.start + p.size) - at(p.start);
}

}  // namespace

std::vector<std::vector<std::uint8_t>> lay_out_volumes(const SetSpec& desc,
                                                       const std::vector<Entry>& entries,
                                                       std::vector<FileLayout>& files) {
    std::map<std::uint32_t, VolumePlan> plans;
    std::uint32_t volume_count = desc.min_volumes;
    for (std::uint32_t i = 0; i < desc.files.size(); ++i) {
        const FileSpec& f = desc.files[i];
        if (f.vacant || f.no_data || f.shares_data_of || f.volume == 0) continue;
        const std::uint64_t stored = files[i].stored.size();
        if (f.split.empty()) {
            plans[f.volume].whole.push_back(i);
            volume_count = std::max<std::uint32_t>(volume_count, f.volume);
            continue;
        }
        std::uint64_t start = 0;
        for (std::size_t k = 0; k <= f.split.size(); ++k) {
            const std::uint32_t v = f.volume + static_cast<std::uint32_t>(k);
            const std::uint64_t size = k < f.split.size() ? f.split[k] : stored - start;
            if (start + size > stored) fail("split pieces of " + f.name + " exceed its data");
            const Piece piece{i, start, size};
            VolumePlan& plan = plans[v];
            if (k > 0) {
                if (plan.continued_in) fail("two files continue into volume " + std::to_string(v));
                plan.continued_in = piece;
            }
            if (k < f.split.size()) {
                if (plan.continues_out) fail("two files continue from volume " + std::to_string(v));
                plan.continues_out = piece;
            }
            plan.middle = plan.middle || (k > 0 && k < f.split.size());
            start += size;
            volume_count = std::max(volume_count, v);
        }
    }

    std::vector<std::vector<std::uint8_t>> volumes(volume_count);
    for (std::uint32_t v = 1; v <= volume_count; ++v) {
        VolumePlan& plan = plans[v];
        if (plan.middle && !plan.whole.empty())
            fail("volume " + std::to_string(v) + " holds a middle piece and other data");
        std::vector<std::uint8_t>& bytes = volumes[v - 1];
        bytes.resize(BLOCK_SIZE);
        Block block{.signature = desc.volume_signature, .version = desc.volume_version};
        const auto place = [&](const Piece& p) {
            FileLayout& fl = files[p.file];
            const std::uint64_t offset = bytes.size();
            bytes.insert(bytes.end(), fl.stored.begin() + static_cast<std::ptrdiff_t>(p.start),
                         fl.stored.begin() + static_cast<std::ptrdiff_t>(p.start + p.size));
            fl.pieces.push_back({static_cast<std::uint16_t>(v), offset, p.size});
            return offset;
        };
        std::optional<std::uint32_t> first, last;
        if (plan.continued_in) {
            const Piece& p = *plan.continued_in;
            block.volume_info |= FIRST_FILE_CONTINUED;
            block.first_file_offset = place(p);
            block.first_file_size_expanded =
                expanded_share(entries[p.file], p, files[p.file].stored.size());
            block.first_file_size_compressed = p.size;
            first = last = p.file;
        }
        for (std::uint32_t i : plan.whole) {
            place({i, 0, files[i].stored.size()});
            if (!first) first = i;
            last = i;
        }
        if (plan.continues_out) {
            const Piece& p = *plan.continues_out;
            block.volume_info |= LAST_FILE_CONTINUES;
            // A middle piece is both the first and the last file's piece: the same bytes.
            block.last_file_offset = plan.middle ? block.first_file_offset : place(p);
            block.last_file_size_expanded =
                expanded_share(entries[p.file], p, files[p.file].stored.size());
            block.last_file_size_compressed = p.size;
            if (!first) first = p.file;
            last = p.file;
        }
        block.first_file_index = first.value_or(0);
        block.last_file_index = last.value_or(0);
        encode_block(block, bytes, 0);
    }
    return volumes;
}

}  // namespace is6cab::testing::detail
