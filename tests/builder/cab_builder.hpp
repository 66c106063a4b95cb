#pragma once

// Writes complete InstallShield 6 cabinet sets (data1.hdr plus data1.cab, data2.cab, ...) from
// a description in code, for the tests. It writes every byte itself and uses zlib directly, so
// the tests never depend on the code they test.
//
// A few lines make a set:
//
//     SetSpec set;
//     set.directories = {"", "bin"};
//     set.files = {text_file("readme.txt", "hello"),
//                  text_file("tool.exe", "MZ...", Storage::plain, 1)};
//     set.groups = {{.name = "Program", .first_file = 0, .last_file = 1}};
//     BuiltSet built = write_set(set, dir.path());
//
// Every member has a default, so designated initializers may name only what a test needs.
// For damaged sets, build_set() gives the bytes and the Layout (where everything lies) before
// anything is written; change them and pass them to write_images().

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "builder/records.hpp"

namespace is6cab::testing {

enum class Storage { plain, scrambled, compressed };

// Raw values that replace what the builder would compute for one FileDescriptor, to make
// entries that disagree with their data. Only the descriptor changes: the data is still laid
// out as the FileSpec says (except `stored`, which replaces the stored bytes themselves).
struct FileOverrides {
    std::optional<std::uint16_t> flags{};
    std::optional<std::uint64_t> expanded_size{};
    std::optional<std::uint64_t> compressed_size{};
    std::optional<std::uint64_t> data_offset{};
    std::optional<std::array<std::uint8_t, 16>> md5{};
    std::optional<std::uint32_t> name_offset{};
    std::optional<std::uint16_t> directory_index{};
    std::optional<std::uint16_t> volume{};
    std::optional<std::uint32_t> link_previous{};
    std::optional<std::uint32_t> link_next{};
    std::optional<std::uint8_t> link_flags{};
    // Written to the volume as the file's stored form, as given (no compression, no
    // scrambling); compressed_size follows it unless overridden too.
    std::optional<std::vector<std::uint8_t>> stored{};
};

struct FileSpec {
    std::string name{};
    std::uint16_t directory = 0;       // index into SetSpec::directories
    std::vector<std::uint8_t> data{};  // the plain bytes
    Storage storage = Storage::compressed;
    std::uint32_t attributes = 0x20;
    std::uint16_t dos_date = 0x2C41;  // 2002-02-01
    std::uint16_t dos_time = 0x6000;  // 12:00:00
    std::uint16_t volume = 1;         // volume of the first stored byte; 0 stores nothing
    // Non-empty: the stored bytes run on from `volume` into the following volumes. Each value
    // is the stored size of the piece in one volume, starting with `volume`; the volume after
    // the last value takes the rest. {100} splits over two volumes, {100, 50} over three.
    std::vector<std::uint64_t> split{};
    // The index of the previous entry of a link chain: this entry shares that entry's data
    // (has_previous), and that entry gets has_next pointing here. The entry takes flags, sizes,
    // md5, volume and data offset from the chain's head; its own data and storage are ignored.
    std::optional<std::uint32_t> shares_data_of{};
    bool vacant = false;   // flags bit 8; no data, sizes 0 and no name stored (name_offset 0)
    bool no_data = false;  // nothing stored, data_offset 0; the sizes still describe `data`
    std::array<std::uint8_t, 16> unused_42{};  // bytes 42..57 of the entry, not interpreted
    std::uint32_t unused_72 = 0;               // bytes 72..75
    FileOverrides raw{};
};

struct GroupSpec {
    std::string name{};
    std::uint32_t first_file = 0;
    std::uint32_t last_file = 0;
    // Default: the sums of expanded_size / compressed_size over entries first..last.
    std::optional<std::uint64_t> expanded_total{};
    std::optional<std::uint64_t> compressed_total{};
    std::uint16_t attributes = 0x04;
    std::string http_location{};
    std::string ftp_location{};
    std::string misc{};
    std::string destination{};
    std::uint32_t overwrite_flags = 0;
    // Bucket 0..70 of the descriptor's table. Default: the position in SetSpec::groups mod 71,
    // so the bucket order is the SetSpec order. Records sharing a bucket form one chain, in
    // SetSpec order.
    std::optional<std::uint8_t> bucket{};
};

struct Guid {
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::array<std::uint8_t, 8> data4{};
};

struct ComponentSpec {
    std::string name{};
    std::string description{};
    std::string status_text{};
    std::uint16_t file_need = 0x04;
    std::string password{};
    std::string misc{};
    std::string display_name{};
    std::string cdrom_folder{};
    std::string http_location{};
    std::string ftp_location{};
    Guid guid{};
    std::uint8_t attributes = 0x10;
    std::vector<std::string> file_groups{};
    std::vector<std::string> depends_on{};
    std::vector<std::string> subcomponents{};
    std::string on_installing{};
    std::string on_installed{};
    std::string on_uninstalling{};
    std::string on_uninstalled{};
    std::optional<std::uint8_t> bucket{};  // as GroupSpec::bucket
};

struct SetupTypeSpec {
    std::string name{};
    std::string description{};
    std::string display_name{};
    std::vector<std::string> components{};
};

// Where the builder put things, for tests that read or damage them. Descriptor offsets count
// from the descriptor's first byte, file table offsets from the file table's first byte.
struct FileLayout {
    std::uint64_t entry = 0;             // header file position of the 87-byte FileDescriptor
    std::uint32_t name_offset = 0;       // file table offset of the name, 0 when none is stored
    std::vector<std::uint8_t> stored{};  // the whole stored form, all pieces together
    // Each piece: volume, position in it, stored size. Empty when nothing is stored.
    struct Piece {
        std::uint16_t volume = 0;
        std::uint64_t offset = 0;
        std::uint64_t size = 0;
    };
    std::vector<Piece> pieces{};
};

struct Layout {
    std::uint32_t descriptor_offset = 0;  // header file position of the CabDescriptor
    std::uint32_t descriptor_size = 0;
    std::uint32_t file_table_offset = 0;  // descriptor offset
    std::uint32_t file_table_size = 0;
    std::uint32_t descriptor_table_offset = 0;  // file table offset of the entry array
    std::uint32_t setup_type_block = 0;         // descriptor offset
    // Descriptor offsets, in SetSpec order.
    std::vector<std::uint32_t> group_records{}, group_entries{};
    std::vector<std::uint32_t> component_records{}, component_entries{};
    std::vector<std::uint32_t> setup_type_records{};
    std::vector<std::uint32_t> directory_names{};  // file table offsets
    std::vector<FileLayout> files{};

    // Header file positions.
    std::uint64_t in_descriptor(std::uint32_t offset) const { return descriptor_offset + offset; }
    std::uint64_t file_table() const { return in_descriptor(file_table_offset); }
    std::uint64_t in_file_table(std::uint32_t offset) const { return file_table() + offset; }
};

struct SetSpec {
    std::vector<std::string> directories{""};
    std::vector<FileSpec> files{};
    std::vector<GroupSpec> groups{};
    std::vector<ComponentSpec> components{};
    std::vector<SetupTypeSpec> setup_types{};

    std::uint32_t signature = SIGNATURE;  // of the header file's block
    std::uint32_t version = VERSION;
    std::uint32_t volume_signature = SIGNATURE;  // of every volume's block
    std::uint32_t volume_version = VERSION;

    std::uint32_t descriptor_offset = 0x200;  // zero bytes between the block and the descriptor
    std::uint32_t descriptor_padding = 0;     // zero bytes at the end of the descriptor block
    // The file table lies after the descriptor block, or inside it (cab_descriptor_size then
    // covers the file table too).
    bool file_table_inside_descriptor = false;
    std::uint16_t min_volumes = 1;   // volume files written even when no data lies in them
    std::size_t block_size = 32000;  // plain bytes per ZData chunk
    int compression_level = 6;
};

struct SetImages {
    std::vector<std::uint8_t> header{};
    std::vector<std::vector<std::uint8_t>> volumes{};  // volumes[0] is volume 1
    Layout layout{};
};

struct BuiltSet {
    std::filesystem::path header{};
    std::vector<std::filesystem::path> volumes{};  // volumes[0] is volume 1
    Layout layout{};
};

// Lays out the whole set in memory. Throws std::invalid_argument for a description that cannot
// be laid out (two split files wanting the same end of a volume, an index out of range, ...).
SetImages build_set(const SetSpec& desc);
// Writes <stem>1.hdr and <stem>N.cab into dir (which must exist).
BuiltSet write_images(const SetImages& images, const std::filesystem::path& dir,
                      const std::string& stem = "data");
BuiltSet write_set(const SetSpec& desc, const std::filesystem::path& dir,
                   const std::string& stem = "data");

FileSpec text_file(std::string name, std::string_view text, Storage storage = Storage::compressed,
                   std::uint16_t directory = 0);
std::vector<std::uint8_t> text_bytes(std::string_view text);
// Deterministic bytes that do not compress.
std::vector<std::uint8_t> pseudo_random_bytes(std::size_t n, std::uint32_t seed);

// The stored forms, made independently of the code under test.
// One chunk (u16 length + independent raw deflate stream) per block of plain bytes.
std::vector<std::uint8_t> zdata_compress(const std::vector<std::uint8_t>& data,
                                         std::size_t block_size = 32000, int level = 6);
// One complete raw deflate stream (window bits -15), without the chunk length.
std::vector<std::uint8_t> raw_deflate(const std::vector<std::uint8_t>& data, int level = 6);
// The plain bytes of one raw deflate stream that ends with its final block exactly at the
// end of `deflated`; nullopt when it does not.
std::optional<std::vector<std::uint8_t>> raw_inflate(std::span<const std::uint8_t> deflated);
// The transform of scrambled files; `position` is that of the first byte in the stored data.
std::vector<std::uint8_t> scramble(const std::vector<std::uint8_t>& data,
                                   std::uint64_t position = 0);
std::array<std::uint8_t, 16> md5(const std::vector<std::uint8_t>& data);

}  // namespace is6cab::testing
