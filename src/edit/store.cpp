#include "edit/store.hpp"

#include <algorithm>
#include <optional>

#include "base/diagnostics.hpp"
#include "cabset/bytes.hpp"
#include "cabset/checked_io.hpp"
#include "cabset/records.hpp"
#include "platform/path.hpp"
#include "stream/md5.hpp"
#include "stream/stream_copy.hpp"

namespace is6cab {
namespace {

// The highest volume that the entries of the file's group name, at least 1; 1 when the
// file lies in no group or the group's range is empty. The range is taken as far as the
// file table reaches.
std::uint32_t highest_volume_of_group(const CabinetSet& set, std::uint32_t file_index) {
    const std::optional<FileGroup> group = group_of_file(set, file_index);
    if (!group || group->first_file > group->last_file) return 1;
    const std::uint64_t end = std::min<std::uint64_t>(set.files.size(), group->last_file + 1ull);
    std::uint32_t highest = 1;
    for (std::uint64_t i = group->first_file; i < end; ++i)
        highest = std::max<std::uint32_t>(highest, set.files[i].volume);
    return highest;
}

// Compresses the source into the volume from `data_start`. True when the chunks are kept;
// otherwise the caller stores the bytes plainly over them.
bool store_compressed(StoreStreams& streams, std::uint64_t size, std::uint64_t data_start,
                      const std::string& disk_path) {
    StreamContext& context = streams.context;
    ZDataStream& zdata = streams.streams.zdata;
    context.source_position = 0;
    context.destination_position = data_start;
    context.remaining = size;
    context.written = 0;
    md5_init(*context.digest);
    if (zdata.begin_run(0) != ZDATA_OK) fatal_compress(to_native_path(disk_path));
    const std::int32_t status = zdata.compress(STORE_COMPRESSION_LEVEL, nullptr);
    zdata.end_run();
    // A read or write that failed is that failure, with its own error number: only data
    // that does not compress is stored plain.
    if (status == ZDATA_CALLBACK_FAILED) {
        if (int error = context.destination->last_error(); error != 0) fatal_write(error);
        fatal_read(context.source->last_error());
    }
    const bool kept = status == ZDATA_OK && compression_gains_enough(context.written, size);
    if (!kept) warn_compress_storing(to_native_path(disk_path));
    return kept;
}

void store_plain(StoreStreams& streams, File& volume, std::uint64_t size, std::uint64_t data_start,
                 bool scrambled) {
    StreamContext& context = streams.context;
    context.source_position = 0;
    context.destination_position = data_start;
    context.written = size;
    md5_init(*context.digest);
    copy_range(*context.source, &context.source_position, volume, &context.destination_position,
               size, scrambled ? COPY_SCRAMBLE : COPY_PLAIN, context.digest);
}

std::uint32_t first_target_volume(const CabinetSet& set, std::uint32_t file_index) {
    return highest_volume_of_group(set, file_index) > 1 ? highest_volume(set) : 1;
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

EditedVolume& choose_target_volume(EditTransaction& edit, std::uint32_t file_index) {
    CabinetSet& set = edit.set();
    std::uint32_t number = first_target_volume(set, file_index);
    EditedVolume* volume = &edit.volume(number);
    // New data never goes behind a file that runs on into the next volume.
    while (volume->block().common.last_file_continues()) {
        number = next_target_volume(number);
        volume = &edit.volume(number);
    }
    volume->block().volume.last_file_index = file_index;
    set.files.at(file_index).volume = static_cast<std::uint16_t>(number);
    return *volume;
}

void store_file_data(EditTransaction& edit, std::uint32_t file_index, const std::string& disk_path,
                     StoreStreams& streams) {
    CabinetSet& set = edit.set();
    StreamContext& context = streams.context;
    Md5Digest digest;
    context.digest = &digest;
    std::optional<File> opened_here;
    if (!context.source) context.source = &opened_here.emplace(open_disk_file(set, disk_path));
    const std::uint64_t size = length_or_exit(*context.source);

    VolumeAppender appender = edit.begin_append(choose_target_volume(edit, file_index));
    const std::uint64_t data_start = appender.start();
    context.destination = &appender.destination();

    FileDescriptor& file = set.files[file_index];
    bool compressed =
        file.is_compressed() && store_compressed(streams, size, data_start, disk_path);
    if (!compressed) {
        file.flags &= ~FILE_COMPRESSED;
        store_plain(streams, appender.destination(), size, data_start, file.is_scrambled());
    }
    md5_final(file.md5, digest);
    // An abandoned compression may have run past the plain data.
    const std::uint64_t data_offset = appender.finish(context.destination_position);
    const std::uint64_t written = context.written;
    context.digest = nullptr;
    context.destination = nullptr;
    if (opened_here) context.source = nullptr;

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
