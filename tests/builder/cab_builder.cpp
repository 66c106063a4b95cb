// Builds the header file and the volume files of a set from a SetSpec.

#include "builder/cab_builder.hpp"

#include <fstream>
#include <set>
#include <stdexcept>

#include "builder/layout_parts.hpp"

namespace is6cab::testing {
namespace {

// Turns a SetSpec into the bytes of a header file and its volumes, together with a Layout that
// tells where everything went. build_set first makes each file's stored form and entry, lets the
// volumes be laid out, ties link chains and only then builds the descriptor and the file table,
// because each step needs sizes or offsets from the one before. Entries are kept without their raw
// overrides until the file table is encoded, so computed values come first and overrides win.
// Writing to disk is a separate step, so a test can change the bytes in between.
std::uint16_t storage_flags(Storage s) {
    switch (s) {
        case Storage::compressed:
            return FLAG_COMPRESSED;
        case Storage::scrambled:
            return FLAG_SCRAMBLED;
        case Storage::plain:
            break;
    }
    return 0;
}

// A raw stored form wins over the storage kind and is used as given, neither compressed nor
// scrambled. Plain storage leaves the switch and returns the data itself.
std::vector<std::uint8_t> stored_form(const SetSpec& desc, const FileSpec& f) {
    if (f.raw.stored) return *f.raw.stored;
    switch (f.storage) {
        case Storage::compressed:
            return zdata_compress(f.data, desc.block_size, desc.compression_level);
        case Storage::scrambled:
            return scramble(f.data);
        case Storage::plain:
            break;
    }
    return f.data;
}

// The entry as the data makes it, before links and raw overrides; data_offset stays 0 until
// the volumes are laid out.
Entry base_entry(const FileSpec& f, const FileLayout& fl) {
    Entry e{.unused_42 = f.unused_42,
            .directory_index = f.directory,
            .attributes = f.attributes,
            .dos_date = f.dos_date,
            .dos_time = f.dos_time,
            .unused_72 = f.unused_72,
            .volume = f.volume};
    // Returning here leaves sizes and digest at their defaults, whatever data the FileSpec holds.
    if (f.vacant) {
        e.flags = FLAG_VACANT;
        return e;
    }
    e.flags = storage_flags(f.storage) | (f.split.empty() ? 0 : FLAG_SPLIT);
    // The plain size and digest come from the data even when raw.stored replaces the stored bytes;
    // only compressed_size follows those.
    e.expanded_size = f.data.size();
    e.compressed_size = fl.stored.size();
    e.md5 = md5(f.data);
    return e;
}

// Follows shares_data_of back to the entry that shares nothing: if 3 names 2 and 2 names 0, both
// lead to 0. An entry met twice means a loop, also when it names itself. The range check comes
// right after each step because the loop condition indexes files with the new value. The first
// index must be valid already.
std::uint32_t chain_head(const SetSpec& desc, std::uint32_t i) {
    std::set<std::uint32_t> seen;
    while (desc.files[i].shares_data_of) {
        if (!seen.insert(i).second) throw std::invalid_argument("link chain loops");
        i = *desc.files[i].shares_data_of;
        if (i >= desc.files.size()) throw std::invalid_argument("link beyond the file table");
    }
    return i;
}

// Replaces only the fields that are set, so running it twice changes nothing more. raw.stored is
// absent because stored_form has already used it.
void apply_overrides(const FileOverrides& raw, Entry& e) {
    if (raw.flags) e.flags = *raw.flags;
    if (raw.expanded_size) e.expanded_size = *raw.expanded_size;
    if (raw.compressed_size) e.compressed_size = *raw.compressed_size;
    if (raw.data_offset) e.data_offset = *raw.data_offset;
    if (raw.md5) e.md5 = *raw.md5;
    if (raw.name_offset) e.name_offset = *raw.name_offset;
    if (raw.directory_index) e.directory_index = *raw.directory_index;
    if (raw.volume) e.volume = *raw.volume;
    if (raw.link_previous) e.link_previous = *raw.link_previous;
    if (raw.link_next) e.link_next = *raw.link_next;
    if (raw.link_flags) e.link_flags = *raw.link_flags;
}

void append_string(std::vector<std::uint8_t>& bytes, const std::string& s) {
    bytes.insert(bytes.end(), s.begin(), s.end());
    bytes.push_back(0);
}

// Directory offsets, the entry array, directory names, then the names of non-vacant entries.
std::vector<std::uint8_t> build_file_table(const SetSpec& desc, std::vector<Entry>& entries,
                                           Layout& layout) {
    const std::size_t dirs = desc.directories.size();
    layout.descriptor_table_offset = static_cast<std::uint32_t>(4 * dirs);
    // The offset array and the entries get their full size at once, so strings can be appended
    // behind them and the slots filled in later. With directories "" and "bin" and four 87-byte
    // entries the strings start at 8 + 348 = 356: "" at 356, "bin" at 357 and the first file name
    // at 361.
    std::vector<std::uint8_t> table(4 * dirs + ENTRY_SIZE * entries.size());
    for (std::size_t d = 0; d < dirs; ++d) {
        const auto at = static_cast<std::uint32_t>(table.size());
        put_u32(table, 4 * d, at);
        layout.directory_names.push_back(at);
        append_string(table, desc.directories[d]);
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (desc.files[i].vacant) continue;
        entries[i].name_offset = static_cast<std::uint32_t>(table.size());
        layout.files[i].name_offset = entries[i].name_offset;
        append_string(table, desc.files[i].name);
    }
    // Overrides come after the name offsets, or the loop above would overwrite a raw name_offset.
    // The layout keeps the offset where the name really lies.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        apply_overrides(desc.files[i].raw, entries[i]);
        encode_entry(entries[i], table, layout.descriptor_table_offset + ENTRY_SIZE * i);
    }
    return table;
}

void check(const SetSpec& desc) {
    // The directory count is stored in a 16-bit field of the descriptor.
    if (desc.directories.size() > 0xFFFF) throw std::invalid_argument("too many directories");
    if (desc.descriptor_offset < BLOCK_SIZE)
        throw std::invalid_argument("descriptor would overlap the 84-byte block");
    for (const FileSpec& f : desc.files) {
        // A raw directory_index lifts this check, so a test can still store an index out of range.
        if (!f.raw.directory_index && f.directory >= desc.directories.size())
            throw std::invalid_argument("directory index of " + f.name + " out of range");
    }
}

}  // namespace

SetImages build_set(const SetSpec& desc) {
    check(desc);
    SetImages images;
    Layout& layout = images.layout;
    const auto count = static_cast<std::uint32_t>(desc.files.size());
    layout.files.resize(count);

    std::vector<Entry> entries(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const FileSpec& f = desc.files[i];
        // Vacant entries and link members keep an empty stored form. This must run before
        // base_entry, which takes compressed_size from it.
        if (!f.vacant && !f.shares_data_of) layout.files[i].stored = stored_form(desc, f);
        entries[i] = base_entry(f, layout.files[i]);
    }
    images.volumes = detail::lay_out_volumes(desc, entries, layout.files);
    for (std::uint32_t i = 0; i < count; ++i) {
        // Without pieces data_offset stays 0. For a split file the first piece counts.
        if (!layout.files[i].pieces.empty())
            entries[i].data_offset = layout.files[i].pieces[0].offset;
    }

    // Chain members take the data of their head; then the links are tied.
    for (std::uint32_t i = 0; i < count; ++i) {
        const FileSpec& f = desc.files[i];
        if (!f.shares_data_of || f.vacant) continue;
        // Copying from the head instead of the previous entry makes the order of members in the
        // table irrelevant. The head has no overrides applied yet, so its raw values do not spread
        // to the members.
        const Entry& head = entries[chain_head(desc, i)];
        Entry& e = entries[i];
        e.flags = head.flags;
        e.expanded_size = head.expanded_size;
        e.compressed_size = head.compressed_size;
        e.data_offset = head.data_offset;
        e.md5 = head.md5;
        e.volume = head.volume;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!desc.files[i].shares_data_of) continue;
        const std::uint32_t previous = *desc.files[i].shares_data_of;
        entries[i].link_previous = previous;
        // The flags are added with |= because an entry in the middle of a chain carries both.
        entries[i].link_flags |= LINK_HAS_PREVIOUS;
        entries[previous].link_next = i;
        entries[previous].link_flags |= LINK_HAS_NEXT;
    }

    // Group totals are taken from the entries as the overrides leave them.
    std::vector<Entry> final_entries = entries;
    for (std::uint32_t i = 0; i < count; ++i) apply_overrides(desc.files[i].raw, final_entries[i]);
    std::vector<std::uint8_t> descriptor = detail::build_descriptor(desc, final_entries, layout);

    // Must come before the fields below are filled in, since it sets descriptor_table_offset and
    // gives the table's size.
    const std::vector<std::uint8_t> table = build_file_table(desc, entries, layout);
    layout.descriptor_offset = desc.descriptor_offset;
    layout.file_table_offset = static_cast<std::uint32_t>(descriptor.size());
    layout.file_table_size = static_cast<std::uint32_t>(table.size());
    layout.descriptor_size =
        layout.file_table_offset + (desc.file_table_inside_descriptor ? layout.file_table_size : 0);
    put_u32(descriptor, 12, layout.file_table_offset);
    put_u32(descriptor, 20, layout.file_table_size);
    put_u32(descriptor, 24, layout.file_table_size);
    put_u16(descriptor, 28, static_cast<std::uint16_t>(desc.directories.size()));
    // The offset array takes 4 bytes per directory and the entries follow it directly, so this
    // value equals the one written at 44.
    put_u32(descriptor, 36, static_cast<std::uint32_t>(4 * desc.directories.size()));
    put_u32(descriptor, 40, count);
    put_u32(descriptor, 44, layout.descriptor_table_offset);

    std::vector<std::uint8_t>& header = images.header;
    // Reserves zero bytes for the block, which is encoded last because it holds sizes known only
    // once the header is complete. check() made sure that the block ends before the descriptor.
    header.resize(desc.descriptor_offset);
    header.insert(header.end(), descriptor.begin(), descriptor.end());
    header.insert(header.end(), table.begin(), table.end());
    const Block block{.signature = desc.signature,
                      .version = desc.version,
                      .descriptor_offset = layout.descriptor_offset,
                      .descriptor_size = layout.descriptor_size,
                      .volume_data_offset = header.size()};
    encode_block(block, header, 0);

    // file_table() adds up descriptor_offset and file_table_offset, so both must be set by now.
    for (std::uint32_t i = 0; i < count; ++i)
        layout.files[i].entry =
            layout.file_table() + layout.descriptor_table_offset + ENTRY_SIZE * i;
    return images;
}

BuiltSet write_images(const SetImages& images, const std::filesystem::path& dir,
                      const std::string& stem) {
    const auto write = [](const std::filesystem::path& path,
                          const std::vector<std::uint8_t>& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        // A file that could not be opened is caught here too, since writing to a failed stream
        // leaves it failed.
        if (!out) throw std::runtime_error("cannot write " + path.string());
    };
    // The layout is copied as it stands, so it does not follow changes a test made to the bytes
    // alone.
    BuiltSet built{.header = dir / (stem + "1.hdr"), .layout = images.layout};
    write(built.header, images.header);
    for (std::size_t v = 0; v < images.volumes.size(); ++v) {
        // Volume files are numbered from 1: volumes[0] goes to data1.cab with the default stem.
        built.volumes.push_back(dir / (stem + std::to_string(v + 1) + ".cab"));
        write(built.volumes.back(), images.volumes[v]);
    }
    return built;
}

BuiltSet write_set(const SetSpec& desc, const std::filesystem::path& dir, const std::string& stem) {
    return write_images(build_set(desc), dir, stem);
}

}  // namespace is6cab::testing
