#include "cabset/file_descriptor.hpp"

#include <algorithm>

#include "cabset/bytes.hpp"

namespace is6cab {

FileDescriptor read_file_descriptor(std::span<const std::uint8_t, FILE_DESCRIPTOR_SIZE> bytes) {
    ByteReader in(bytes);
    FileDescriptor file;
    file.flags = in.u16(0);
    file.expanded_size = in.u64(2);
    file.compressed_size = in.u64(10);
    file.data_offset = in.u64(18);
    std::ranges::copy(in.bytes(26, 16), file.md5.begin());
    std::ranges::copy(in.bytes(42, 16), file.reserved_42.begin());
    file.name_offset = in.u32(58);
    file.directory_index = in.u16(62);
    file.attributes = in.u32(64);
    file.dos_date = in.u16(68);
    file.dos_time = in.u16(70);
    std::ranges::copy(in.bytes(72, 4), file.reserved_72.begin());
    file.link_previous = in.u32(76);
    file.link_next = in.u32(80);
    file.link_flags = in.u8(84);
    file.volume = in.u16(85);
    return file;
}

FileDescriptorBytes write_file_descriptor(const FileDescriptor& file) {
    FileDescriptorBytes bytes{};
    ByteWriter out(bytes);
    out.u16(0, file.flags);
    out.u64(2, file.expanded_size);
    out.u64(10, file.compressed_size);
    out.u64(18, file.data_offset);
    out.bytes(26, file.md5);
    out.bytes(42, file.reserved_42);
    out.u32(58, file.name_offset);
    out.u16(62, file.directory_index);
    out.u32(64, file.attributes);
    out.u16(68, file.dos_date);
    out.u16(70, file.dos_time);
    out.bytes(72, file.reserved_72);
    out.u32(76, file.link_previous);
    out.u32(80, file.link_next);
    out.u8(84, file.link_flags);
    out.u16(85, file.volume);
    return bytes;
}

}  // namespace is6cab
