#include "edit/remove.hpp"

#include <vector>

#include "cabset/bytes.hpp"
#include "cabset/records.hpp"
#include "edit/compaction.hpp"
#include "edit/volume_indices.hpp"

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

// Cuts the file's bytes out of the volumes the edit holds: planned and checked against each
// volume as the edit has left it so far, and nothing changed before the plan holds. Where the
// data runs on into the next volume, each volume it reaches the end of is cut where the
// file's piece begins and no longer says that its last file runs on (the index fields stay);
// a volume that the data crosses from end to end holds nothing else, and loses the
// continuation from the previous volume as well. The volume that holds the rest closes the
// hole, the data behind it moving down.
void remove_stored_bytes(EditTransaction& edit, std::uint32_t file_index) {
    CabinetSet& set = edit.set();
    const FileDescriptor& file = set.files[file_index];
    if (file.data_offset == 0) return;
    if (file.volume == 0) throw DamagedSet("stored data in volume 0");

    std::vector<EditedVolume*> run_on;
    EditedVolume* volume = &edit.volume(file.volume);
    while (runs_on_from(volume->block(), file_index)) {
        const std::uint64_t cut_at = volume->block().volume.last_file_offset;
        if (cut_at < HEADER_BLOCK_SIZE || cut_at > volume->length())
            throw DamagedSet("continued piece outside its volume");
        if (volume->number() == UINT32_MAX) throw DamagedSet("volume numbers run out");
        const std::uint32_t next_number = volume->number() + 1;
        run_on.push_back(volume);
        volume = &edit.volume(next_number);
    }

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

}  // namespace

void remove_file_data(EditTransaction& edit, std::uint32_t file_index) {
    CabinetSet& set = edit.set();
    if (file_index >= set.files.size()) throw DamagedSet("file index outside the file table");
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
        // The head: the next member takes over the data where it lies.
        next->data_offset = file.data_offset;
        next->volume = file.volume;
        next->link_previous = 0;
        next->link_flags &= ~LINK_HAS_PREVIOUS;
        if (file.is_split())
            shift_volume_file_indices(edit, file.volume, file_index, IndexRelation::equal,
                                      file.link_next - file_index);
        file.link_next = 0;
    } else {
        remove_stored_bytes(edit, file_index);
    }
}

}  // namespace is6cab
