/*
 * Converts one 87-byte file table entry to and from FileDescriptor through a single layout
 * function, and follows link chains to the entry that locates shared data. Both directions take
 * their offsets from that function, so a changed offset affects reading and writing alike.
 */
#include "cabset/file_descriptor.hpp"

#include "cabset/bytes.hpp"
#include "cabset/record_layout.hpp"

namespace is6cab {
namespace {

template <class Io, class Descriptor>
void file_descriptor_layout(Io& io, Descriptor& file) {
    // The fields are packed without gaps: volume takes the two bytes at 85 and ends at 87, so
    // every byte of an entry survives a read and a write.
    io.field(0, file.flags);
    io.field(2, file.expanded_size);
    io.field(10, file.compressed_size);
    io.field(18, file.data_offset);
    io.field(26, file.md5);
    io.field(42, file.reserved_42);
    io.field(58, file.name_offset);
    io.field(62, file.directory_index);
    io.field(64, file.attributes);
    io.field(68, file.dos_date);
    io.field(70, file.dos_time);
    io.field(72, file.reserved_72);
    io.field(76, file.link_previous);
    io.field(80, file.link_next);
    io.field(84, file.link_flags);
    io.field(85, file.volume);
}

}  // namespace

FileDescriptor read_file_descriptor(std::span<const std::uint8_t, FILE_DESCRIPTOR_SIZE> bytes) {
    return read_record<FileDescriptor>(bytes, 0, FILE_DESCRIPTOR_SIZE,
                                       [](auto& io, auto& f) { file_descriptor_layout(io, f); });
}

FileDescriptorBytes write_file_descriptor(const FileDescriptor& file) {
    FileDescriptorBytes bytes{};
    write_record(std::span<std::uint8_t>(bytes), 0, file,
                 [](auto& io, auto& f) { file_descriptor_layout(io, f); });
    return bytes;
}

std::uint32_t data_holder(std::span<const FileDescriptor> files, std::uint32_t index) {
    if (index >= files.size()) throw DamagedSet("file index outside the file table");
    // A chain without a repeat has fewer hops than the table has entries, so a link still to
    // follow after files.size() hops proves a loop.
    for (std::size_t steps = 0; files[index].has_previous(); ++steps) {
        if (steps == files.size()) throw DamagedSet("link chain loops");
        index = files[index].link_previous;
        if (index >= files.size()) throw DamagedSet("link chain leaves the file table");
    }
    return index;
}

}  // namespace is6cab
