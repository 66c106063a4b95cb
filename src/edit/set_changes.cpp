/*
 * Carries out changes to volumes and the catalogue in one of two ways, depending on whether the
 * volume or set carries an edit. With one, a byte range is announced to it before being written
 * over, while cuts, deletions and the final save are handed to it. Without one, the files are
 * changed directly.
 */
#include "edit/set_changes.hpp"

#include <stdexcept>

#include "base/console.hpp"
#include "base/diagnostics.hpp"
#include "cabset/checked_io.hpp"
#include "edit/transaction.hpp"
#include "platform/filesystem.hpp"
#include "platform/path.hpp"
#include "stream/stream_copy.hpp"

namespace is6cab {

std::uint64_t volume_length(OpenedVolume& volume) {
    return volume.edit ? volume.edit->length(volume) : length_or_exit(volume.file);
}

void write_volume_block(OpenedVolume& volume) {
    if (volume.edit) volume.edit->before_overwrite(volume, 0, HEADER_BLOCK_SIZE);
    write_volume_header(volume.file, volume.block);
}

std::uint64_t begin_append(OpenedVolume& volume) {
    return volume.edit ? volume.edit->begin_append(volume) : length_or_exit(volume.file);
}

std::uint64_t append_copy(OpenedVolume& volume, std::uint64_t at, File& source,
                          std::uint64_t offset, std::uint64_t size) {
    // The range is announced before the first byte is written, its end being exclusive.
    if (volume.edit) volume.edit->before_overwrite(volume, at, at + size);
    // The copy may stop short: if 60 of 100 bytes arrive, both positions move on by 60 and
    // copy_range takes the remaining 40, advancing at to the new end.
    const std::uint64_t copied = source.copy_to(offset, volume.file, at, size);
    offset += copied;
    at += copied;
    copy_range(source, &offset, volume.file, &at, size - copied, COPY_PLAIN, nullptr);
    return at;
}

void move_block_down(OpenedVolume& volume, std::uint64_t from, std::uint64_t to,
                     std::uint64_t size) {
    // A forward copy onto a place above its source would read bytes it has already written.
    if (to > from) throw std::logic_error("a block can only move down");
    // Covers only the destination, the one place this copy writes to; the bytes left behind above
    // it stay until the volume is cut.
    if (volume.edit) volume.edit->before_overwrite(volume, to, to + size);
    copy_range(volume.file, &from, volume.file, &to, size, COPY_PLAIN, nullptr);
}

void truncate_volume(OpenedVolume& volume, std::uint64_t length) {
    if (volume.edit)
        volume.edit->truncate(volume, length);
    else
        truncate_or_exit(volume.file, length);
}

void delete_volume_file(const CabinetSet& set, std::uint32_t number) {
    if (set.edit) return set.edit->delete_volume(number);
    const std::string path = set_file_path(set, number, "cab");
    // The error is only reported, so the caller carries on as after a successful removal.
    if (int error = remove_file(path); error != 0) warn_delete(to_native_path(path), error);
}

void save_catalogue(CabinetSet& set) {
    // The progress lines have arrived before the edit takes effect: output that cannot be
    // written fails the edit, which then rolls back.
    flush_output();
    if (set.edit)
        set.edit->commit();
    else
        save_header(set, AfterSave::close);
}

}  // namespace is6cab
