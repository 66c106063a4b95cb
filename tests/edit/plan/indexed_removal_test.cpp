// Removals through the held volumes' indexes leave the set byte for byte as the same removals
// over the whole table do. Each case builds a set (one to three volumes, split files, link
// chains, empty files), shuffles in memory which entry points at which piece, leaves bytes
// between pieces that no entry holds and now and then an offset that points outside its
// volume, then deletes, empties or replaces a random selection in a random order, once with
// the indexes and once with every volume taken the table's way from the start. Header and
// volumes must come out the same, or both runs must find the same damage.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "builder/cab_builder.hpp"
#include "cabset/bytes.hpp"
#include "cabset/catalogue_support.hpp"
#include "edit/plan/remove.hpp"
#include "edit/plan/store.hpp"
#include "edit/plan/volume_use.hpp"
#include "support/choices.hpp"
#include "support/temp_dir.hpp"

namespace is6cab::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

SetSpec random_set(Rng& rng, std::uint16_t volumes) {
    SetSpec desc;
    const std::uint32_t count = 4 + below(rng, 14);
    for (std::uint32_t i = 0; i < count; ++i) {
        FileSpec file{.name = "f" + std::to_string(i) + ".bin", .storage = Storage::plain};
        file.data = chance(rng, 20) ? Bytes{} : pseudo_random_bytes(1 + below(rng, 400), rng());
        file.volume = static_cast<std::uint16_t>(1 + i * volumes / count);
        if (i > 0 && chance(rng, 10)) file.shares_data_of = below(rng, i);
        desc.files.push_back(std::move(file));
    }
    // The last file of each volume but the last runs on into the next.
    for (std::uint32_t i = 0; i + 1 < count; ++i) {
        FileSpec& file = desc.files[i];
        if (!file.shares_data_of && desc.files[i + 1].volume > file.volume &&
            file.data.size() >= 3 && chance(rng, 60))
            file.split = {1 + below(rng, static_cast<std::uint32_t>(file.data.size() - 2))};
    }
    desc.groups = {{.name = "All", .first_file = 0, .last_file = count - 1}};
    return desc;
}

bool plain_sole_owner(const FileDescriptor& file) {
    return !file.is_vacant() && !file.is_split() && file.link_flags == 0 && file.data_offset != 0;
}

// Entries swap their pieces, pieces lose their ends to bytes no entry holds, and an offset
// may come to point past its volume's end.
void shuffle_pieces(CabinetSet& set, Rng& rng) {
    std::vector<std::uint32_t> plain;
    for (std::uint32_t i = 0; i < set.files.size(); ++i)
        if (plain_sole_owner(set.files[i])) plain.push_back(i);
    for (std::size_t n = 0; plain.size() > 1 && n < plain.size(); ++n) {
        FileDescriptor& a = set.files[plain[below(rng, static_cast<std::uint32_t>(plain.size()))]];
        FileDescriptor& b = set.files[plain[below(rng, static_cast<std::uint32_t>(plain.size()))]];
        if (a.volume != b.volume) continue;
        std::swap(a.data_offset, b.data_offset);
        std::swap(a.compressed_size, b.compressed_size);
    }
    for (std::uint32_t i : plain) {
        FileDescriptor& file = set.files[i];
        if (chance(rng, 25)) file.compressed_size -= below(rng, 1 + file.compressed_size);
        if (chance(rng, 2)) file.data_offset += 1u << 20;
    }
}

// A description the builder can lay out (a chain's member can ask for a split it cannot
// have).
bool lays_out(const SetSpec& desc) {
    try {
        build_set(desc);
        return true;
    } catch (const std::invalid_argument&) {
        return false;
    }
}

struct Outcome {
    bool damaged = false;
    std::vector<Bytes> files;  // the header, then each volume
    bool operator==(const Outcome&) const = default;
};

Outcome edit_once(const SetSpec& desc, std::uint32_t seed, bool through_indexes) {
    TempDir dir;
    const BuiltSet built = write_set(desc, dir.path());
    Rng rng(seed);
    Outcome outcome;
    {
        CabinetSet set = open_set(built.header, OpenMode::read_write);
        shuffle_pieces(set, rng);
        EditTransaction edit(set);
        if (!through_indexes)
            for (std::uint32_t number = 1; number <= built.volumes.size(); ++number) {
                EditedVolume& volume = edit.volume(number);
                edit.indexed(volume);
                edit.settle({&volume});
            }
        std::vector<std::uint32_t> order(set.files.size());
        for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
        std::shuffle(order.begin(), order.end(), rng);
        try {
            StoreWorkers workers;
            VolumesInUse volumes(set);
            LinkReferrers links(set);
            for (std::uint32_t index : order) {
                if (set.files[index].is_vacant() || chance(rng, 30)) continue;
                const std::uint32_t choice = below(rng, 3);
                remove_file_data(edit, volumes, links, index);
                if (choice == 2) {
                    // Replaced: the new data goes behind what a volume holds, and is lowered
                    // by the removals that come after it.
                    const std::string disk = (dir / ("new" + std::to_string(index))).string();
                    write_file_bytes(disk, pseudo_random_bytes(below(rng, 300), rng()));
                    File source = open_disk_file(set, disk);
                    store_file_data(edit, index, disk, source, workers, volumes);
                    continue;
                }
                const bool empties = choice == 1;
                FileDescriptor& file = set.files[index];
                file.expanded_size = file.compressed_size = 0;
                if (empties) {
                    keep_entry_without_data(edit, index);
                } else {
                    file.flags = FILE_VACANT;
                    file.data_offset = 0;
                    file.name.clear();
                }
            }
            edit.commit();
        } catch (const DamagedSet&) {
            edit.roll_back();
            outcome.damaged = true;
        }
    }
    outcome.files.push_back(read_file_bytes(built.header));
    for (const auto& volume : built.volumes) outcome.files.push_back(read_file_bytes(volume));
    return outcome;
}

TEST(IndexedRemoval, LeavesTheSetAsTheWholeTablesWayDoes) {
    Rng rng(2602);
    int damaged = 0;
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE(round);
        const SetSpec desc = random_set(rng, static_cast<std::uint16_t>(1 + below(rng, 3)));
        if (!lays_out(desc)) continue;
        const std::uint32_t seed = rng();
        const Outcome indexed = edit_once(desc, seed, true);
        const Outcome table = edit_once(desc, seed, false);
        ASSERT_EQ(indexed.damaged, table.damaged);
        damaged += table.damaged;
        for (std::size_t i = 0; i < table.files.size(); ++i)
            EXPECT_TRUE(indexed.files[i] == table.files[i]) << "file " << i;
    }
    // The cases reach damage, and mostly get past it.
    EXPECT_GT(damaged, 0);
    EXPECT_LT(damaged, 50);
}

}  // namespace
}  // namespace is6cab::testing
