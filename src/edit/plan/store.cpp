#include "edit/plan/store.hpp"

#include <algorithm>
#include <optional>

#include "base/diagnostics.hpp"
#include "cabset/bytes.hpp"
#include "cabset/checked_io.hpp"
#include "cabset/records.hpp"
#include "platform/path.hpp"
#include "stream/file_flow.hpp"
#include "stream/md5.hpp"
#include "stream/stream_copy.hpp"

namespace is6cab {
namespace {

// Compresses the source into the volume from `data_start`: the end of what was written, and
// the MD5 of the plain bytes in `md5`, when the chunks are kept; otherwise nullopt, and the
// caller stores the bytes plainly over them.
std::optional<std::uint64_t> store_compressed(StoreWorkers& workers, File& source,
                                              std::uint64_t size, File& volume,
                                              std::uint64_t data_start, Md5Result& md5,
                                              const std::string& disk_path) {
    workers.digest.begin();
    DiskFileSource plain(source, size, &workers.digest);
    FileSink stored(volume, data_start);
    const EncodeEnd end = workers.encoder.encode(plain, stored, STORE_COMPRESSION_LEVEL);
    md5 = workers.digest.finish();
    // A read or write that failed is that failure, with its own error number: only data
    // that does not compress is stored plain. A write cut short leaves its error number for
    // the read after it: the write is the failure then.
    if (end == EncodeEnd::write_failed || end == EncodeEnd::read_failed) {
        if (const int error = volume.last_error(); error != 0) fatal_write(error);
        fatal_read(source.last_error());
    }
    if (end == EncodeEnd::whole && compression_gains_enough(stored.written(), size))
        return stored.position();
    warn_compress_storing(to_native_path(disk_path));
    return std::nullopt;
}

// Stores the source plainly from `data_start`, with the MD5 of its bytes in `md5`; the end
// of what was written.
std::uint64_t store_plain(File& source, std::uint64_t size, File& volume, std::uint64_t data_start,
                          bool scrambled, Md5Result& md5) {
    std::uint64_t source_position = 0;
    std::uint64_t end = data_start;
    Md5Digest digest;
    md5_init(digest);
    copy_range(source, &source_position, volume, &end, size, scrambled ? COPY_SCRAMBLE : COPY_PLAIN,
               &digest);
    md5_final(md5, digest);
    return end;
}

std::uint32_t next_target_volume(std::uint32_t number) {
    // An entry names its volume in 16 bits.
    if (number == UINT16_MAX) throw DamagedSet("no volume left to store into");
    return number + 1;
}

}  // namespace

bool compression_gains_enough(std::uint64_t compressed, std::uint64_t plain) {
    return static_cast<double>(compressed) <= static_cast<double>(plain) * 0.95;
}

EditedVolume& choose_target_volume(EditTransaction& edit, std::uint32_t file_index,
                                   VolumesInUse& volumes) {
    CabinetSet& set = edit.set();
    std::uint32_t number = volumes.group_reaches_past_first(file_index) ? volumes.highest() : 1;
    EditedVolume* volume = &edit.volume(number);
    // New data never goes behind a file that runs on into the next volume.
    while (volume->block().common.last_file_continues()) {
        number = next_target_volume(number);
        volume = &edit.volume(number);
    }
    volume->block().volume.last_file_index = file_index;
    FileDescriptor& file = set.files.at(file_index);
    volumes.volume_changed(file_index, file.volume, static_cast<std::uint16_t>(number));
    file.volume = static_cast<std::uint16_t>(number);
    return *volume;
}

void store_file_data(EditTransaction& edit, std::uint32_t file_index, const std::string& disk_path,
                     File& source, StoreWorkers& workers, VolumesInUse& volumes) {
    CabinetSet& set = edit.set();
    const std::uint64_t size = length_or_exit(source);

    VolumeAppender appender = edit.begin_append(choose_target_volume(edit, file_index, volumes));
    const std::uint64_t data_start = appender.start();
    File& volume = appender.destination();

    FileDescriptor& file = set.files[file_index];
    std::optional<std::uint64_t> end;
    if (file.is_compressed())
        end = store_compressed(workers, source, size, volume, data_start, file.md5, disk_path);
    if (!end) {
        file.flags &= ~FILE_COMPRESSED;
        end = store_plain(source, size, volume, data_start, file.is_scrambled(), file.md5);
    }
    // An abandoned compression may have run past the plain data.
    const std::uint64_t data_offset = appender.finish(*end);
    const std::uint64_t written = *end - data_start;

    file.expanded_size = size;
    file.compressed_size = written;
    file.data_offset = data_offset;
    file.flags &= ~FILE_SPLIT;
    update_group_of_file(set, file_index, [&](FileGroup& group) {
        group.expanded_total += size;
        group.compressed_total += written;
    });
}

}  // namespace is6cab
