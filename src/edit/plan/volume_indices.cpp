/*
 * Moves the first and last file indices in the volume blocks of an edit by a fixed amount, walking
 * volume by volume from a starting one. relation_holds decides per index whether it is moved, and
 * the same relation decides how far the walk goes. remove_file_data uses it with equal when a
 * split file's data passes to the next member of its link chain.
 */
#include "edit/plan/volume_indices.hpp"

#include "base/diagnostics.hpp"
#include "cabset/bytes.hpp"

namespace is6cab {

bool relation_holds(IndexRelation relation, std::uint32_t given, std::uint32_t header_index) {
    // The unsigned difference wraps and is then read as signed: given 2 and header index 5 make
    // -3, so less holds.
    const auto difference = static_cast<std::int32_t>(given - header_index);
    switch (relation) {
        case IndexRelation::less:
            return difference < 0;
        case IndexRelation::greater:
            return difference > 0;
        case IndexRelation::not_equal:
            return difference != 0;
        case IndexRelation::less_or_equal:
            return difference <= 0;
        case IndexRelation::equal:
            return difference == 0;
        case IndexRelation::greater_or_equal:
            return difference >= 0;
    }
    return false;
}

void shift_volume_file_indices(EditTransaction& edit, std::uint32_t start_volume,
                               std::uint32_t file_index, IndexRelation relation,
                               std::uint32_t delta) {
    if (start_volume == 0) throw DamagedSet("volume 0 named in the catalogue");
    const std::uint32_t top = highest_volume(edit.set());
    for (std::uint32_t number = start_volume;; ++number) {
        HeaderBlock& block = edit.volume(number).block();
        VolumeHeader& header = block.volume;
        // Kept from before the shift, since the test for following compares it with file_index,
        // which a shifted index would no longer match.
        const std::uint32_t old_last = header.last_file_index;
        if (relation_holds(relation, file_index, header.first_file_index))
            header.first_file_index += delta;
        if (relation_holds(relation, file_index, old_last))
            header.last_file_index = old_last + delta;

        const bool continues = block.common.last_file_continues();
        // At UINT32_MAX the sum wraps to 0 and passes this test, so the check before the next
        // round has to stop the walk.
        const bool within = number + 1 <= top || continues;
        const bool followed =
            relation != IndexRelation::equal || (continues && old_last == file_index);
        if (!within || !followed) return;
        if (number == UINT32_MAX) throw DamagedSet("volume numbers run out");
    }
}

}  // namespace is6cab
