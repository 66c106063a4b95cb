// Renumbering the file indices of volume headers: the six relations on the signed
// difference, and which volumes the walk visits.

#include <gtest/gtest.h>

#include <functional>

#include "builder/cab_builder.hpp"
#include "cabset/catalogue_support.hpp"
#include "edit/plan/volume_indices.hpp"
#include "support/temp_dir.hpp"

namespace is6cab::testing {
namespace {

// Checks `relation_holds` by itself, with no set on disk. Each relation has one row where it holds
// and one where it fails, mostly at or next to equality, where a strict and a non-strict
// comparison part.
TEST(ShiftVolumeFileIndices, RelationsOnTheSignedDifference) {
    struct Case {
        IndexRelation relation;
        // The order matters: the relation is read as `given` against `header`, so `less` with 2
        // and 3 asks whether 2 < 3.
        std::uint32_t given, header;
        bool holds;
    };
    const Case cases[] = {
        {IndexRelation::less, 2, 3, true},
        {IndexRelation::less, 3, 3, false},
        {IndexRelation::greater, 4, 3, true},
        {IndexRelation::greater, 3, 3, false},
        {IndexRelation::not_equal, 3, 4, true},
        {IndexRelation::not_equal, 4, 4, false},
        {IndexRelation::less_or_equal, 3, 3, true},
        {IndexRelation::less_or_equal, 4, 3, false},
        {IndexRelation::equal, 7, 7, true},
        {IndexRelation::equal, 7, 8, false},
        {IndexRelation::greater_or_equal, 3, 3, true},
        {IndexRelation::greater_or_equal, 2, 3, false},
        // The difference is taken as a signed 32-bit number: 0 - 0x80000000 is negative,
        // 0x80000000 - 0 too.
        {IndexRelation::less, 0, 0x80000000u, true},
        {IndexRelation::greater, 0x80000000u, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(relation_holds(c.relation, c.given, c.header), c.holds)
            << static_cast<int>(c.relation) << " " << c.given << " " << c.header;
}

// Files 0..4 over volumes 1 to 4; file 3 runs from volume 3 into volume 4. Volume 5 exists
// but no entry names it.
SetSpec four_volumes() {
    // The split makes index 3 both the last of volume 3 and the first of volume 4, so one file's
    // index stands in two headers.
    SetSpec set;
    auto file = [](std::string name, std::uint16_t volume) {
        return FileSpec{.name = std::move(name),
                        .data = pseudo_random_bytes(500, volume),
                        .storage = Storage::plain,
                        .volume = volume};
    };
    set.files = {file("a", 1), file("b", 2), file("c", 3), file("d", 3), file("e", 4)};
    set.files[3].split = {200};
    // Gives the set a fifth volume, whose header holds {0, 0}; a walk that strayed into it would
    // show there.
    set.min_volumes = 5;
    return set;
}

// The defaulted comparison lets whole vectors of index pairs be compared in one EXPECT_EQ.
struct Indices {
    std::uint32_t first, last;
    bool operator==(const Indices&) const = default;
};

// Builds a fresh set for each call, applies `shift` in a transaction and returns the pairs by
// volume, volume 1 at position 0.
std::vector<Indices> indices_after(const std::function<void(EditTransaction&)>& shift) {
    TempDir dir;
    const BuiltSet built = write_set(four_volumes(), dir.path());
    CabinetSet set = open_set(built.header, OpenMode::read_write);
    EditTransaction edit(set);
    shift(edit);
    // The headers are decoded from the volume files below, so the shift has to be committed first.
    edit.commit();
    std::vector<Indices> indices;
    for (const auto& volume : built.volumes) {
        const Block block = decode_block(read_file_bytes(volume));
        indices.push_back({block.first_file_index, block.last_file_index});
    }
    return indices;
}

TEST(ShiftVolumeFileIndices, VisitsEveryVolumeInUse) {
    // Built: volume 1 {0, 0}, 2 {1, 1}, 3 {2, 3}, 4 {3, 4}, 5 {0, 0}.
    const auto up = indices_after([](EditTransaction& edit) {
        // Adds 1 to each index i with 2 <= i: volume 3 goes from {2, 3} to {3, 4}, while the 1s of
        // volume 2 stay.
        shift_volume_file_indices(edit, 1, 2, IndexRelation::less_or_equal, 1);
    });
    EXPECT_EQ(up, (std::vector<Indices>{{0, 0}, {1, 1}, {3, 4}, {4, 5}, {0, 0}}));

    const auto down = indices_after([](EditTransaction& edit) {
        // Adding 0xFFFFFFFF wraps round to subtracting 1, here for indices below 2. The zeros of
        // volumes 1 and 5 would match too; they stay because the walk starts at volume 2 and
        // leaves out volume 5.
        shift_volume_file_indices(edit, 2, 2, IndexRelation::greater, 0xFFFFFFFF);
    });
    EXPECT_EQ(down, (std::vector<Indices>{{0, 0}, {0, 0}, {2, 3}, {3, 4}, {0, 0}}));
}

TEST(ShiftVolumeFileIndices, EqualFollowsOneSplitFile) {
    const auto renamed = indices_after([](EditTransaction& edit) {
        // First and last index are tested separately: 3 + 7 = 10 replaces the last index of volume
        // 3 and the first of volume 4, and their other indices stay.
        shift_volume_file_indices(edit, 3, 3, IndexRelation::equal, 7);
    });
    EXPECT_EQ(renamed, (std::vector<Indices>{{0, 0}, {1, 1}, {2, 10}, {10, 4}, {0, 0}}));

    // A file that does not run on: only its own volume.
    const auto alone = indices_after([](EditTransaction& edit) {
        shift_volume_file_indices(edit, 2, 1, IndexRelation::equal, 1);
    });
    EXPECT_EQ(alone, (std::vector<Indices>{{0, 0}, {2, 2}, {2, 3}, {3, 4}, {0, 0}}));
}

}  // namespace
}  // namespace is6cab::testing
