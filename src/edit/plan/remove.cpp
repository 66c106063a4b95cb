#include "edit/plan/remove.hpp"

#include <optional>
#include <vector>

#include "cabset/bytes.hpp"
#include "cabset/records.hpp"
#include "edit/plan/compaction.hpp"
#include "edit/plan/volume_indices.hpp"

namespace is6cab {
namespace {

FileDescriptor& linked_entry(CabinetSet& set, std::uint32_t index) {
    if (index >= set.files.size()) throw DamagedSet("link outside the file table");
    return set.files[index];
}

bool runs_on_from(const HeaderBlock& block, std::uint32_t file_index) {
    return block.volume.last_file_index == file_index && block.common.last_file_continues();
}

bool continues_into(const HeaderBlock& block, std::uint32_t file_index) {
    return block.volume.first_file_index == file_index && block.common.first_file_continued();
}

void clear_last_file_piece(HeaderBlock& block) {
    block.common.volume_info &= ~LAST_FILE_CONTINUES;
    block.volume.last_file_offset = 0;
    block.volume.last_file_size_expanded = 0;
    block.volume.last_file_size_compressed = 0;
}

void clear_first_file_piece(HeaderBlock& block) {
    block.common.volume_info &= ~FIRST_FILE_CONTINUED;
    block.volume.first_file_offset = 0;
    block.volume.first_file_size_expanded = 0;
    block.volume.first_file_size_compressed = 0;
}

// The piece of entry `index` that the index of its volume counts, if it counts one.
std::optional<VolumePiece> held_piece(const HeaderBlock& block, const FileDescriptor& file,
                                      std::uint32_t index) {
    if (file.is_vacant()) return std::nullopt;
    VolumePiece piece{file.data_offset, file.compressed_size};
    if (runs_on_from(block, index)) piece.size = block.volume.last_file_size_compressed;
    if (piece.offset < HEADER_BLOCK_SIZE) return std::nullopt;
    return piece;
}

// The indexed volume that holds entry `index`, if the edit holds one.
EditedVolume* indexed_volume_of(EditTransaction& edit, const FileDescriptor& file) {
    EditedVolume* volume = edit.held(file.volume);
    return volume && volume->contents() ? volume : nullptr;
}

// The entry's piece leaves the index of its volume, or comes into it (`comes`); a volume
// whose index cannot follow goes the table's way from here on.
void follow_in_index(EditTransaction& edit, std::uint32_t index, bool comes) {
    const FileDescriptor& file = edit.set().files[index];
    EditedVolume* volume = indexed_volume_of(edit, file);
    if (!volume) return;
    const std::optional<VolumePiece> piece = held_piece(volume->block(), file, index);
    if (!piece) return;
    VolumeContents& contents = *volume->contents();
    if (!(comes ? contents.hold(piece->offset, piece->size)
                : contents.forget(piece->offset, piece->size)))
        edit.settle({volume});
}

// Where a run-on volume is cut, with its index: the file's piece there is its last group.
struct IndexedTruncation {
    EditedVolume* volume;
    std::uint64_t disk;
    std::uint64_t length;
};

// The cut of the volumes the data runs through, and of the volume that holds the rest,
// through their indexes; false (the holders may have changed, nothing else) when some
// index cannot tell them.
bool remove_through_indexes(EditTransaction& edit, std::uint32_t file_index,
                            const std::vector<EditedVolume*>& run_on, EditedVolume& volume) {
    const FileDescriptor& file = edit.set().files[file_index];
    if (!volume.contents()) return false;
    std::vector<IndexedTruncation> truncations;
    for (EditedVolume* crossed : run_on) {
        VolumeContents* contents = crossed->contents();
        if (!contents) return false;
        const HeaderBlock& block = crossed->block();
        if (crossed->number() == file.volume &&
            !contents->forget(block.volume.last_file_offset,
                              block.volume.last_file_size_compressed))
            return false;
        if (continues_into(block, file_index) &&
            block.volume.first_file_offset >= HEADER_BLOCK_SIZE &&
            !contents->forget(block.volume.first_file_offset,
                              block.volume.first_file_size_compressed))
            return false;
        // Nothing that is kept may lie behind the cut.
        const std::optional<std::uint32_t> rank = contents->group_at(block.volume.last_file_offset);
        const std::optional<std::uint32_t> top = contents->top();
        if (!rank || (top && (*top > *rank || (*top == *rank && contents->group(*top).full > 0))))
            return false;
        truncations.push_back({crossed, contents->group(*rank).disk, contents->current_of(*rank)});
    }

    HeaderBlock block = volume.block();
    VolumePiece piece{file.data_offset, file.compressed_size};
    if (continues_into(block, file_index)) {
        piece = {block.volume.first_file_offset, block.volume.first_file_size_compressed};
        clear_first_file_piece(block);
    } else if (!run_on.empty()) {
        return false;
    }
    const std::optional<IndexedCut> cut =
        plan_indexed_cut(*volume.contents(), piece.offset, piece.size);
    if (!cut) return false;

    for (const IndexedTruncation& truncation : truncations) {
        EditedVolume& crossed = *truncation.volume;
        crossed.drop_on_disk(truncation.disk, crossed.disk_end());
        crossed.set_indexed_length(truncation.length);
        clear_last_file_piece(crossed.block());
        if (continues_into(crossed.block(), file_index)) clear_first_file_piece(crossed.block());
    }
    apply_indexed_cut(volume, *volume.contents(), *cut);
    volume.block() = block;
    return true;
}

// Cuts the file's bytes out of the volumes the edit holds: planned and checked against each
// volume as the edit has left it so far, and nothing changed before the plan holds. Where the
// data runs on into the next volume, each volume it reaches the end of is cut where the
// file's piece begins and no longer says that its last file runs on (the index fields stay);
// a volume that the data crosses from end to end holds nothing else, and loses the
// continuation from the previous volume as well. The volume that holds the rest closes the
// hole, the data behind it moving down. Through the volumes' indexes where they can tell the
// cut; otherwise over the whole table, their offsets settled first.
void remove_stored_bytes(EditTransaction& edit, std::uint32_t file_index) {
    CabinetSet& set = edit.set();
    const FileDescriptor& file = set.files[file_index];
    if (file.data_offset == 0) return;
    if (file.volume == 0) throw DamagedSet("stored data in volume 0");

    std::vector<EditedVolume*> run_on;
    EditedVolume* volume = &edit.volume(file.volume);
    edit.indexed(*volume);
    while (runs_on_from(volume->block(), file_index)) {
        const std::uint64_t at = volume->block().volume.last_file_offset;
        const std::uint64_t cut_at = volume->contents() ? volume->contents()->current(at) : at;
        if (cut_at < HEADER_BLOCK_SIZE || cut_at > volume->length())
            throw DamagedSet("continued piece outside its volume");
        if (volume->number() == UINT32_MAX) throw DamagedSet("volume numbers run out");
        const std::uint32_t next_number = volume->number() + 1;
        run_on.push_back(volume);
        volume = &edit.volume(next_number);
        edit.indexed(*volume);
    }
    if (remove_through_indexes(edit, file_index, run_on, *volume)) return;
    std::vector<EditedVolume*> involved = run_on;
    involved.push_back(volume);
    edit.settle(involved);

    HeaderBlock block = volume->block();
    VolumePiece piece{file.data_offset, file.compressed_size};
    if (continues_into(block, file_index)) {
        piece = {block.volume.first_file_offset, block.volume.first_file_size_compressed};
        clear_first_file_piece(block);
    } else if (!run_on.empty()) {
        throw DamagedSet("data runs on into a volume that does not continue it");
    }
    const VolumeCut cut = plan_volume_cut(set, volume->number(), block, volume->length(),
                                          piece.offset, piece.size, file_index);

    for (EditedVolume* crossed : run_on) {
        crossed->truncate(crossed->block().volume.last_file_offset);
        clear_last_file_piece(crossed->block());
        if (continues_into(crossed->block(), file_index)) clear_first_file_piece(crossed->block());
    }
    lower_offsets_behind_cut(set, volume->number(), block, cut, file_index);
    volume->block() = block;
    volume->cut(cut);
}

// Whether the volumes name pieces of the head's data by the head's index, as they do where
// the data runs on from volume to volume. The member that takes the data over is read
// through its own index from then on: a volume the data spans that names the member as a
// piece of its own would change what it reads, and is damage. The volumes are the head's and
// each one its data runs on into.
bool head_names_pieces(EditTransaction& edit, const FileDescriptor& head, std::uint32_t head_index,
                       std::uint32_t member) {
    if (head.volume == 0) throw DamagedSet("stored data in volume 0");
    bool named = false;
    for (std::uint32_t number = head.volume;; ++number) {
        const HeaderBlock& block = edit.volume(number).block();
        if (continues_into(block, member) || runs_on_from(block, member))
            throw DamagedSet("a volume names a chain member as a piece of its own");
        named = named || continues_into(block, head_index) || runs_on_from(block, head_index);
        if (!runs_on_from(block, head_index)) return named;
        if (number == UINT32_MAX) throw DamagedSet("volume numbers run out");
    }
}

}  // namespace

void remove_file_data(EditTransaction& edit, LinkReferrers& referrers, std::uint32_t file_index) {
    CabinetSet& set = edit.set();
    if (file_index >= set.files.size()) throw DamagedSet("file index outside the file table");
    referrers.check_removal(file_index);
    FileDescriptor& file = set.files[file_index];
    const std::uint8_t links = file.link_flags & (LINK_HAS_PREVIOUS | LINK_HAS_NEXT);
    // Both neighbours are checked before either is changed. A neighbour that does not link
    // back is damage: the data would go to an entry that does not share it.
    FileDescriptor* previous =
        (links & LINK_HAS_PREVIOUS) ? &linked_entry(set, file.link_previous) : nullptr;
    FileDescriptor* next = (links & LINK_HAS_NEXT) ? &linked_entry(set, file.link_next) : nullptr;
    if (previous && (!(previous->link_flags & LINK_HAS_NEXT) || previous->link_next != file_index))
        throw DamagedSet("a link chain whose links disagree");
    if (next && (!(next->link_flags & LINK_HAS_PREVIOUS) || next->link_previous != file_index))
        throw DamagedSet("a link chain whose links disagree");

    update_group_of_file(set, file_index, [&](FileGroup& group) {
        group.expanded_total -= file.expanded_size;
        group.compressed_total -= file.compressed_size;
    });
    file.link_flags = 0;
    // A member that gives its data up leaves its volume's index; a head only once the next
    // member holds the data in its place.
    if (previous) follow_in_index(edit, file_index, false);

    if (previous && next) {
        // A middle member: its neighbours are linked to each other.
        previous->link_next = file.link_next;
        next->link_previous = file.link_previous;
        file.link_previous = file.link_next = 0;
    } else if (previous) {
        // The tail: the member before it becomes the tail.
        previous->link_next = 0;
        previous->link_flags &= ~LINK_HAS_NEXT;
        file.link_previous = 0;
    } else if (next) {
        // The head: the next member takes over the data where it lies, with all that a
        // reader of the member took from the head: the volume, the offset, the stored size,
        // and the index by which the volumes name the pieces of data that runs on. How the
        // data is kept (compressed, scrambled), its expanded size and digest were read from
        // the member itself and stay. A split head's volumes name it; those of a head with
        // bytes to read are asked.
        bool named_in_volumes = file.is_split();
        if (named_in_volumes || (file.volume != 0 && file.compressed_size > 0))
            named_in_volumes =
                head_names_pieces(edit, file, file_index, file.link_next) || named_in_volumes;
        follow_in_index(edit, file.link_next, false);
        update_group_of_file(set, file.link_next, [&](FileGroup& group) {
            group.compressed_total += file.compressed_size - next->compressed_size;
        });
        next->data_offset = file.data_offset;
        next->volume = file.volume;
        next->compressed_size = file.compressed_size;
        next->link_previous = 0;
        next->link_flags &= ~LINK_HAS_PREVIOUS;
        if (named_in_volumes)
            shift_volume_file_indices(edit, file.volume, file_index, IndexRelation::equal,
                                      file.link_next - file_index);
        follow_in_index(edit, file.link_next, true);
        follow_in_index(edit, file_index, false);
        file.link_next = 0;
    } else {
        remove_stored_bytes(edit, file_index);
    }
}

void keep_entry_without_data(EditTransaction& edit, std::uint32_t file_index) {
    follow_in_index(edit, file_index, true);
}

}  // namespace is6cab
