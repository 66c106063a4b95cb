/*
 * Loads the catalogue of a cabinet set from its header file into a CabinetSet, writes it back, and
 * opens the set's volumes. name_cabinet_set works out the name stem, load_cabinet_set opens header
 * 1 and keeps its handle, and load_catalogue fills in the descriptor, groups, components,
 * directories and files. save_header goes the other way, building a new file table from those
 * lists and writing through the kept handle. A code page takes part in loading only if it is in
 * the set before load_cabinet_set runs. Failed opens and reads mostly end the run, while a
 * malformed catalogue can throw DamagedSet.
 */
#include "cabset/cabinet_set.hpp"

#include <algorithm>
#include <stdexcept>

#include "base/diagnostics.hpp"
#include "cabset/bytes.hpp"
#include "cabset/checked_io.hpp"
#include "cabset/records.hpp"
#include "platform/filesystem.hpp"
#include "platform/path.hpp"

namespace is6cab {
namespace {

// Lives as long as the program, so directory_of can return a reference to it.
const std::string TOP_LEVEL;

File open_or_exit(const std::string& path, OpenMode mode) {
    auto file = File::open(path, mode);
    if (!file) fatal_open(to_native_path(path));
    return std::move(*file);
}

// Reads a block of `size` bytes at `position`. A block that would reach past the end of
// the file is a short read, found before any memory is taken for it.
std::vector<std::uint8_t> read_block(File& file, std::uint64_t position, std::uint64_t size) {
    // The size is compared with what is left after position, so no sum can wrap: with length 100
    // and position 90, a size of 20 exceeds the remaining 10 and is refused.
    const std::uint64_t length = length_or_exit(file);
    if (position > length || size > length - position) fatal_read(file.last_error());
    std::vector<std::uint8_t> block = allocate_or_exit(size);
    read_exactly(file, position, block);
    return block;
}

// Follows the 71 bucket chains of one kind of record, collecting record offsets. A chain
// that loops ends at the count limit like any other overlong chain.
std::vector<std::uint32_t> walk_buckets(std::span<const std::uint8_t> image,
                                        const std::array<std::uint32_t, BUCKET_COUNT>& buckets,
                                        std::size_t limit, const char* what) {
    // The limit counts records over all chains together, not per chain, and is checked before each
    // one is added.
    std::vector<std::uint32_t> records;
    for (std::uint32_t entry_offset : buckets) {
        while (entry_offset != 0) {
            BucketEntry entry = read_bucket_entry(image, entry_offset);
            if (records.size() + 1 > limit) fatal_too_many(what);
            records.push_back(entry.record_offset);
            entry_offset = entry.next_offset;
        }
    }
    return records;
}

// Every entry gets its own copy of its name. A table written by this program stores each
// name once, but entries may share one; a hostile table that points thousands of entries
// at one long string would make a small header ask for gigabytes. Copies beyond the
// table's own size plus a generous allowance for shared names are taken as damage.
class NameCopier {
  public:
    // Keeps a reference to the reader, which must outlive the copier; in load_file_table both are
    // locals of the same call.
    NameCopier(const ByteReader& table, std::uint64_t table_size)
        : table_(table), budget_(table_size + SHARED_NAME_ALLOWANCE) {}

    std::string copy(std::uint32_t offset) {
        std::string name = table_.c_string(offset);
        // The extra 1 is the ending zero. A table of 1,000 bytes starts with a budget of 1,000 +
        // 67,108,864 bytes, and each copy uses up its share even when the offset was seen before.
        if (name.size() + 1 > budget_) throw DamagedSet("names shared beyond reason");
        budget_ -= name.size() + 1;
        return name;
    }

  private:
    static constexpr std::uint64_t SHARED_NAME_ALLOWANCE = 64ull << 20;
    const ByteReader& table_;
    std::uint64_t budget_;
};

void load_file_table(CabinetSet& set, const CabDescriptor& fields) {
    // The file table's offset counts from the descriptor block, not from the start of the file.
    // The sum is made in 64 bits so that two large 32-bit offsets cannot wrap.
    std::uint64_t position =
        std::uint64_t{set.header_block.common.cab_descriptor_offset} + fields.file_table_offset;
    std::vector<std::uint8_t> table =
        read_block(set.header_handle, position, fields.file_table_size);
    ByteReader in(table);
    NameCopier names(in, table.size());

    set.directories.names.reserve(fields.directory_count);
    for (std::uint32_t i = 0; i < fields.directory_count; ++i) {
        // The table begins with one 32-bit name offset per directory, so entry 3 is read at byte
        // 12. Name offsets count from the start of the table.
        std::string name = names.copy(in.u32(4ull * i));
        if (set.code_page) {
            set.directories.names.push_back(set.code_page->decode(name));
            // names and stored grow in step, so one index serves both; save_header relies on this
            // when it writes the stored bytes.
            set.directories.stored.push_back(std::move(name));
        } else {
            set.directories.names.push_back(std::move(name));
        }
    }

    // Widened before multiplying, since a large file count times the descriptor size could
    // overflow 32 bits.
    std::uint64_t array_size = std::uint64_t{fields.file_count} * FILE_DESCRIPTOR_SIZE;
    auto array = in.bytes(fields.descriptor_table_offset, array_size);
    set.files.reserve(fields.file_count);
    for (std::uint32_t i = 0; i < fields.file_count; ++i) {
        auto bytes =
            array.subspan(std::size_t{i} * FILE_DESCRIPTOR_SIZE).first<FILE_DESCRIPTOR_SIZE>();
        FileDescriptor file = read_file_descriptor(bytes);
        // A vacant entry has no name read for it but is still added below, so a file's index in
        // the list remains its index in the table.
        if (!file.is_vacant()) {
            file.name = names.copy(file.name_offset);
            if (set.code_page) {
                // The raw bytes have to move to stored_name first, because decode then reads them
                // from there.
                file.stored_name = std::move(file.name);
                file.name = set.code_page->decode(file.stored_name);
            }
        }
        set.files.push_back(std::move(file));
    }
}

}  // namespace

// The result refers to either the set or the path argument, so a caller must not keep it after a
// temporary path is gone. The name has to match the redirect exactly.
const std::string& redirected(const CabinetSet& set, const std::string& path) {
    if (set.redirect && path == set.redirect->name) return set.redirect->target;
    return path;
}

// An index past the directory list gives the top level instead of failing.
const std::string& CabinetSet::directory_of(const FileDescriptor& file) const {
    if (file.directory_index >= directories.names.size()) return TOP_LEVEL;
    return directories.names[file.directory_index];
}

std::optional<std::string> CabinetSet::stored_form(const std::string& name) const {
    if (!code_page) return name;
    return code_page->encode(name);
}

// Cuts the extension, then the digits at the end: "data12.cab" becomes "data12" and then "data".
// Any volume of a set thus leads to the same stem.
std::string volume_stem_of(const std::string& cabinet_path) {
    std::string stem = cabinet_path;
    if (auto dot = stem.rfind('.'); dot != std::string::npos) stem.erase(dot);
    while (!stem.empty() && stem.back() >= '0' && stem.back() <= '9') stem.pop_back();
    return stem;
}

std::string volume_path(const CabinetSet& set, std::uint32_t number, const std::string& extension) {
    return set.volume_stem + std::to_string(number) + "." + extension;
}

// The redirect is tried first, then the names found on disk; if neither knows the formed name,
// that name itself is used.
std::string set_file_path(const CabinetSet& set, std::uint32_t number,
                          const std::string& extension) {
    std::string formed = volume_path(set, number, extension);
    if (set.redirect && formed == set.redirect->name) return set.redirect->target;
    return set.disk_names.find(formed).value_or(std::move(formed));
}

File open_volume(const CabinetSet& set, std::uint32_t number, const std::string& extension,
                 OpenMode mode) {
    return open_or_exit(set_file_path(set, number, extension), mode);
}

// The block starts empty and is filled once the file is open. A missing or short volume ends the
// run here, unlike in open_volume_quietly.
OpenedVolume open_volume_and_read_header(const CabinetSet& set, std::uint32_t number,
                                         const std::string& extension, OpenMode mode) {
    OpenedVolume volume{number, open_volume(set, number, extension, mode), {}};
    volume.block = read_volume_header(volume.file);
    return volume;
}

bool looks_like_installshield(const HeaderBlock& block) {
    return block.common.signature == CAB_SIGNATURE && (block.common.version & CAB_VERSION_BIT);
}

// Gives nothing, with no message, when the volume is missing, cannot be opened, is shorter than a
// header block or lacks the expected signature and version bit.
std::optional<OpenedVolume> open_volume_quietly(const CabinetSet& set, std::uint32_t number) {
    const std::string path = set_file_path(set, number, "cab");
    // Only a regular file: opening a FIFO would wait for a writer, ahead of its turn.
    if (!is_existing_regular_file(path)) return std::nullopt;
    std::optional<File> file = File::open(path, OpenMode::read_only);
    if (!file) return std::nullopt;
    HeaderBlockBytes bytes{};
    if (file->read_at(0, bytes.data(), bytes.size()) != bytes.size()) return std::nullopt;
    const HeaderBlock block = read_header_block(bytes);
    if (!looks_like_installshield(block)) return std::nullopt;
    return OpenedVolume{number, std::move(*file), block};
}

// A short file is fatal, but a wrong signature or version only warns, and the block is returned
// all the same.
HeaderBlock read_volume_header(File& file) {
    HeaderBlockBytes bytes{};
    read_exactly(file, 0, bytes);
    HeaderBlock block = read_header_block(bytes);
    warn_again_if_not_installshield(block);
    return block;
}

// The two tests are separate, so a block that fails both prints the warning twice.
void warn_again_if_not_installshield(const HeaderBlock& block) {
    if (block.common.signature != CAB_SIGNATURE) warn_not_installshield();
    if (!(block.common.version & CAB_VERSION_BIT)) warn_not_installshield();
}

void write_volume_header(File& file, const HeaderBlock& block) {
    write_exactly(file, 0, write_header_block(block));
}

File open_disk_file(const CabinetSet& set, const std::string& path) {
    return open_or_exit(redirected(set, path), OpenMode::read_only);
}

// A failure names the redirected target, the file that was really tried.
File create_output_file(const CabinetSet& set, const std::string& path, CreateFlags flags) {
    const std::string& target = redirected(set, path);
    auto file = File::create(target, flags);
    if (!file) fatal_open(to_native_path(target));
    return std::move(*file);
}

// The header is the "hdr" file with number 1, whichever volume the set was named by.
std::string header_path(const CabinetSet& set) {
    return set_file_path(set, 1, "hdr");
}

CabinetSet open_cabinet_set(const std::string& path, OpenMode mode,
                            std::optional<Redirect> redirect) {
    CabinetSet set = name_cabinet_set(path, std::move(redirect));
    load_cabinet_set(set, mode);
    return set;
}

// Touches no file; the stem and redirect it sets are what load_cabinet_set needs to find the
// header.
CabinetSet name_cabinet_set(const std::string& path, std::optional<Redirect> redirect) {
    CabinetSet set;
    set.volume_stem = volume_stem_of(path);
    set.redirect = std::move(redirect);
    return set;
}

namespace {

// Reads the catalogue from the set's open header, whose block is read already.
void load_catalogue(CabinetSet& set) {
    const CommonHeader& common = set.header_block.common;
    set.descriptor =
        read_block(set.header_handle, common.cab_descriptor_offset, common.cab_descriptor_size);
    // Has to come before read_cab_descriptor, whose fields reach up to byte 633.
    if (set.descriptor.size() < CAB_DESCRIPTOR_MIN_SIZE) throw DamagedSet("descriptor too small");
    const CabDescriptor fields = read_cab_descriptor(set.descriptor);

    SetupTypeBlock setup = read_setup_type_block(set.descriptor, fields.setup_type_table_offset);
    set.setup_type_count = setup.count;
    set.setup_types = setup.table_offset;

    set.file_groups =
        walk_buckets(set.descriptor, fields.file_group_buckets, MAX_FILE_GROUPS, "File Groups");
    // The groups are sorted by the first file as a signed number, so one with all 32 bits set
    // counts as -1 and comes before 0. Each pair carries the record offset along.
    std::vector<std::pair<std::int32_t, std::uint32_t>> by_first_file;
    for (std::uint32_t offset : set.file_groups)
        by_first_file.emplace_back(
            static_cast<std::int32_t>(read_file_group(set.descriptor, offset).first_file), offset);
    // Groups with the same first file keep their bucket order.
    std::stable_sort(by_first_file.begin(), by_first_file.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // From here a position in file_groups follows the order of first files, not that of the
    // buckets.
    for (std::size_t i = 0; i < by_first_file.size(); ++i)
        set.file_groups[i] = by_first_file[i].second;

    set.components =
        walk_buckets(set.descriptor, fields.component_buckets, MAX_COMPONENTS, "Components");

    load_file_table(set, fields);
}

}  // namespace

// save_header later writes through the handle kept here, so a set that will be saved must be
// opened in a mode that allows writing.
void load_cabinet_set(CabinetSet& set, OpenMode mode) {
    OpenedVolume header = open_volume_and_read_header(set, 1, "hdr", mode);
    set.header_handle = std::move(header.file);
    set.header_block = header.block;
    load_catalogue(set);
}

// Runs a full load of the catalogue only to see whether it succeeds; the loaded set is dropped. A
// failure reaches the caller as the exception that load_catalogue threw.
void check_catalogue_loads(File& header) {
    CabinetSet loaded;
    HeaderBlockBytes block{};
    read_exactly(header, 0, block);
    loaded.header_block = read_header_block(block);
    // Lends the caller's file to the temporary set. Both ways out swap it back, or the file would
    // be closed along with that set and the caller left without it.
    std::swap(loaded.header_handle, header);
    try {
        load_catalogue(loaded);
    } catch (...) {
        std::swap(loaded.header_handle, header);
        throw;
    }
    std::swap(loaded.header_handle, header);
}

// Starts at 1, so a set without files still gives volume 1. Vacant entries are counted like the
// others.
std::uint32_t highest_volume(const CabinetSet& set) {
    std::uint32_t highest = 1;
    for (const FileDescriptor& file : set.files)
        highest = std::max<std::uint32_t>(highest, file.volume);
    return highest;
}

// Lays out the file table as directory name offsets, then file descriptors, then names. The size
// is added up first, so that the block is allocated once and every limit is checked before the
// header file is touched.
void save_header(CabinetSet& set, AfterSave after) {
    // directory_count is 16 bits: a table that has grown past it cannot be written, and
    // nothing is written then (the add command checks this first).
    if (set.directories.names.size() > 0xFFFF) fatal_too_many("Directories");
    // Starts from the present fields, so those not set below, such as the buckets and the file
    // table's offset, keep their values.
    CabDescriptor fields = read_cab_descriptor(set.descriptor);
    const auto directory_count = static_cast<std::uint16_t>(set.directories.names.size());
    const std::uint64_t offsets_size = 4ull * directory_count;
    const std::uint64_t array_size = FILE_DESCRIPTOR_SIZE * std::uint64_t{set.files.size()};

    // With a code page every name is written as the bytes it has in the set.
    const bool coded = set.code_page.has_value();
    if (coded && set.directories.stored.size() != directory_count)
        throw std::logic_error("a directory without its bytes in the code page");
    const auto directory_name = [&](std::size_t i) -> const std::string& {
        return coded ? set.directories.stored[i] : set.directories.names[i];
    };
    const auto file_name = [&](const FileDescriptor& file) -> const std::string& {
        return coded ? file.stored_name : file.name;
    };
    // Each name takes its length plus an ending zero: "docs" adds 5 bytes. This sum must match
    // what put_name and the loops below write.
    std::uint64_t size = offsets_size + array_size;
    for (std::size_t i = 0; i < directory_count; ++i) size += directory_name(i).size() + 1;
    for (const FileDescriptor& file : set.files)
        if (!file.is_vacant()) size += file_name(file).size() + 1;
    // Offsets within the table are stored in 32 bits; this check is what makes the narrowing casts
    // below lossless.
    if (size > UINT32_MAX) throw DamagedSet("file table too large");

    std::vector<std::uint8_t> table = allocate_or_exit(size);
    ByteWriter out(table);
    std::uint64_t names_at = offsets_size + array_size;
    // Appends one name with its ending zero and returns where it starts, moving names_at on to the
    // next free byte.
    auto put_name = [&](const std::string& name) {
        std::uint64_t at = names_at;
        out.bytes(at, std::span(reinterpret_cast<const std::uint8_t*>(name.data()), name.size()));
        out.u8(at + name.size(), 0);
        names_at += name.size() + 1;
        return static_cast<std::uint32_t>(at);
    };
    for (std::size_t i = 0; i < directory_count; ++i) out.u32(4 * i, put_name(directory_name(i)));
    for (std::size_t i = 0; i < set.files.size(); ++i) {
        FileDescriptor& file = set.files[i];
        // The new offset is also kept in the set, so the descriptors in memory agree with the ones
        // written. A vacant entry gets no name but is still written, which keeps later indexes in
        // place.
        if (!file.is_vacant()) file.name_offset = put_name(file_name(file));
        out.bytes(offsets_size + i * FILE_DESCRIPTOR_SIZE, write_file_descriptor(file));
    }

    fields.directory_count = directory_count;
    // Both values are the same because the descriptors follow the directory offsets directly: 3
    // directories put them at byte 12.
    fields.directory_offsets_size = fields.descriptor_table_offset =
        static_cast<std::uint32_t>(offsets_size);
    fields.file_table_size = fields.file_table_size_copy = static_cast<std::uint32_t>(size);
    fields.file_count = static_cast<std::uint32_t>(set.files.size());
    write_cab_descriptor(fields, set.descriptor);

    const CommonHeader& common = set.header_block.common;
    const std::uint64_t table_at =
        std::uint64_t{common.cab_descriptor_offset} + fields.file_table_offset;
    // Must be set before the header block is written below, as it records where the new table
    // ends.
    set.header_block.volume.volume_data_offset = table_at + size;

    write_volume_header(set.header_handle, set.header_block);
    write_exactly(set.header_handle, common.cab_descriptor_offset, set.descriptor);
    write_exactly(set.header_handle, table_at, table);
    // Cut after the file table, but never inside the descriptor block: a header whose
    // descriptor block is incomplete could not be opened again.
    std::uint64_t end = std::max(
        table_at + size, std::uint64_t{common.cab_descriptor_offset} + common.cab_descriptor_size);
    // If the descriptor block ends at 8,512 and the table at 6,000, the file is cut at 8,512.
    // Without this step, a table that shrank would leave old bytes behind it.
    truncate_or_exit(set.header_handle, end);
    if (after == AfterSave::close) set.header_handle.close();
}

}  // namespace is6cab
