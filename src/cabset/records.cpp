/*
 * Turns the records of the catalogue image held in `set.descriptor` into structs and back, and
 * answers which file group a file index belongs to. Record readers yield string offsets, which
 * catalogue_string then resolves to text, decoded when the set has a code page. Groups are reached
 * by their position in `set.file_groups`, and where ranges overlap the lowest position wins.
 * Questions about one file scan the groups, while FileGroupLookup precomputes the answer for many.
 */
#include "cabset/records.hpp"

#include <algorithm>
#include <iterator>

#include "base/diagnostics.hpp"
#include "cabset/bytes.hpp"
#include "cabset/names.hpp"
#include "cabset/record_layout.hpp"

namespace is6cab {

namespace {

constexpr std::size_t FILE_GROUP_RECORD_SIZE = 66;

// Group is deduced, so this one function binds a mutable record for FieldReader and a const one
// for FieldWriter. Bytes that no field covers, such as those just before offset 46, are not
// carried in the struct; a write leaves them in the image as they were.
template <class Io, class Group>
void file_group_layout(Io& io, Group& g) {
    io.field(0, g.name_offset);
    io.field(4, g.expanded_total);
    io.field(12, g.compressed_total);
    io.field(20, g.attributes);
    io.field(22, g.first_file);
    io.field(26, g.last_file);
    io.field(46, g.http_location_offset);
    io.field(50, g.ftp_location_offset);
    io.field(54, g.misc_offset);
    io.field(58, g.destination_offset);
    io.field(62, g.overwrite_flags);
}

}  // namespace

FileGroup read_file_group(std::span<const std::uint8_t> image, std::uint32_t offset) {
    FileGroup group = read_record<FileGroup>(image, offset, FILE_GROUP_RECORD_SIZE,
                                             [](auto& io, auto& g) { file_group_layout(io, g); });
    // Kept so that write_file_group can put the record back in the same place.
    group.record_offset = offset;
    return group;
}

// Overwrites the record in place at `record_offset`, so `group` must come from read_file_group on
// this image, with no record moved since.
void write_file_group(std::span<std::uint8_t> image, const FileGroup& group) {
    write_record(image, group.record_offset, group,
                 [](auto& io, auto& g) { file_group_layout(io, g); });
}

Component read_component(std::span<const std::uint8_t> image, std::uint32_t offset) {
    ByteReader in(image);
    const std::uint64_t at = offset;
    // The last field ends at 145 + 4 = 149, so the whole record is checked before any field is
    // taken.
    in.bytes(at, 149);
    Component c;
    c.name_offset = in.u32(at + 0);
    c.description_offset = in.u32(at + 4);
    c.status_text_offset = in.u32(at + 8);
    c.file_need = in.u16(at + 12);
    c.password_offset = in.u32(at + 14);
    c.misc_offset = in.u32(at + 18);
    c.display_name_offset = in.u32(at + 24);
    c.cdrom_folder_offset = in.u32(at + 28);
    c.http_location_offset = in.u32(at + 32);
    c.ftp_location_offset = in.u32(at + 36);
    auto guid = in.bytes(at + 40, 16);
    std::copy(guid.begin(), guid.end(), c.guid.begin());
    c.attributes = in.u8(at + 79);
    c.file_groups = {in.u16(at + 111), in.u32(at + 113)};
    c.depends_on = {in.u16(at + 117), in.u32(at + 119)};
    c.subcomponents = {in.u16(at + 123), in.u32(at + 125)};
    c.on_installing_offset = in.u32(at + 133);
    c.on_installed_offset = in.u32(at + 137);
    c.on_uninstalling_offset = in.u32(at + 141);
    c.on_uninstalled_offset = in.u32(at + 145);
    return c;
}

SetupType read_setup_type(std::span<const std::uint8_t> image, std::uint32_t offset) {
    ByteReader in(image);
    // Widened to 64 bits so that adding a field's offset cannot wrap at 2^32.
    const std::uint64_t at = offset;
    SetupType t;
    t.name_offset = in.u32(at + 0);
    t.description_offset = in.u32(at + 4);
    t.display_name_offset = in.u32(at + 8);
    t.components = {in.u32(at + 12), in.u32(at + 16)};
    return t;
}

std::string catalogue_string(const CabinetSet& set, std::uint32_t offset) {
    std::string text = ByteReader(set.descriptor).c_string(offset);
    if (set.code_page) return set.code_page->decode(text);
    return text;
}

void for_each_name(const CabinetSet& set, const NameList& list,
                   const std::function<void(std::string_view)>& visit) {
    // An empty list returns before its table offset is looked at, so that offset may hold
    // anything.
    if (list.count == 0) return;
    ByteReader in(set.descriptor);
    // The whole array must lie in the image before anything is taken from it.
    in.bytes(list.table_offset, 4ull * list.count);
    for (std::uint64_t i = 0; i < list.count; ++i) {
        const std::string text = in.c_string(in.u32(list.table_offset + 4 * i));
        // The view is good only during the call, since the text behind it dies with this
        // iteration; a visitor that keeps names must copy them, as name_list does.
        visit(set.code_page ? set.code_page->decode(text) : text);
    }
}

std::vector<std::string> name_list(const CabinetSet& set, const NameList& list) {
    std::vector<std::string> names;
    for_each_name(set, list, [&](std::string_view name) { names.emplace_back(name); });
    return names;
}

FileGroup file_group_at(const CabinetSet& set, std::size_t position) {
    return read_file_group(set.descriptor, set.file_groups.at(position));
}

// `n` counts from 0 and is not compared with `setup_type_count` here, so the caller must keep it
// below that. For n = 2 the offset is read at `setup_types` + 8.
std::uint32_t setup_type_offset(const CabinetSet& set, std::uint32_t n) {
    return ByteReader(set.descriptor).u32(set.setup_types + 4ull * n);
}

// Returns a position in `set.file_groups`, not a record offset; of groups with the same name the
// first position wins. Names are compared after decoding, so with a code page `name` must be
// UTF-8.
std::optional<std::uint32_t> find_file_group_by_name(const CabinetSet& set,
                                                     const std::string& name) {
    for (std::size_t i = 0; i < set.file_groups.size(); ++i) {
        if (same_name(catalogue_string(set, file_group_at(set, i).name_offset), name))
            return static_cast<std::uint32_t>(i);
    }
    return std::nullopt;
}

// Afterwards `choice` is either none or a valid position in `set.file_groups`. With 3 groups, 0 to
// 2 pass, while -1, 3 or an unknown name is fatal.
void resolve_file_group_option(const CabinetSet& set, FileGroupOption& choice) {
    if (choice.is_none()) return;
    std::optional<std::int64_t> position;
    if (choice.kind == FileGroupOption::Kind::name) {
        if (auto found = find_file_group_by_name(set, choice.name)) position = *found;
    } else {
        position = choice.index;
    }
    if (!position || *position < 0 ||
        *position >= static_cast<std::int64_t>(set.file_groups.size()))
        fatal_invalid_file_group();
    choice = FileGroupOption::position(static_cast<std::int32_t>(*position));
}

std::optional<FileGroup> group_of_file(const CabinetSet& set, std::uint32_t index) {
    for (std::size_t i = 0; i < set.file_groups.size(); ++i) {
        FileGroup group = file_group_at(set, i);
        if (group.contains(index)) return group;
    }
    return std::nullopt;
}

std::optional<std::string> group_name_of_file(const CabinetSet& set, std::uint32_t index) {
    auto group = group_of_file(set, index);
    if (!group) return std::nullopt;
    return catalogue_string(set, group->name_offset);
}

// Cuts the file indices at every point where a group range starts or ends; between two cuts the
// owner cannot change. Groups at positions 0 and 1 with files 0-4 and 3-9 give the cuts 0, 3, 5,
// 10 and the stretches 0 (position 0), 5 (position 1) and 10 (no group).
FileGroupLookup::FileGroupLookup(const CabinetSet& set) {
    struct Range {
        std::uint64_t first, end;
    };
    std::vector<Range> ranges;
    // The cut at 0 gives even the indices before the first group a stretch.
    std::vector<std::uint64_t> bounds{0};
    ranges.reserve(set.file_groups.size());
    for (std::size_t i = 0; i < set.file_groups.size(); ++i) {
        const FileGroup group = file_group_at(set, i);
        // `last_file` is inclusive; the end is taken in 64 bits so that 0xFFFFFFFF + 1 does not
        // become 0. Empty ranges are stored too, which keeps an index into `ranges` equal to the
        // group's position.
        ranges.push_back({group.first_file, std::uint64_t{group.last_file} + 1});
        if (group.first_file > group.last_file) continue;
        bounds.push_back(ranges.back().first);
        bounds.push_back(ranges.back().end);
    }
    std::sort(bounds.begin(), bounds.end());
    bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
    // At most 2 * 511 stretches, each judged against every group.
    for (std::uint64_t begin : bounds) {
        std::optional<std::size_t> owner;
        for (std::size_t i = 0; i < ranges.size() && !owner; ++i)
            if (ranges[i].first <= begin && begin < ranges[i].end) owner = i;
        // Neighbours with the same owner merge, as the cut at 3 does in the example.
        if (stretches_.empty() || stretches_.back().position != owner)
            stretches_.push_back({begin, owner});
    }
}

// Finds the first stretch beginning after `index` and steps back one. In the constructor's
// example, index 7 stops at the stretch from 10 and steps back to the one from 5, position 1.
std::optional<std::size_t> FileGroupLookup::position_of(std::uint32_t index) const {
    auto after = std::upper_bound(
        stretches_.begin(), stretches_.end(), std::uint64_t{index},
        [](std::uint64_t at, const Stretch& stretch) { return at < stretch.begin; });
    if (after == stretches_.begin()) return std::nullopt;
    return std::prev(after)->position;
}

// Only the position is remembered; the record is read afresh, so a changed name offset shows at
// once. Changed ranges or added groups need a new lookup.
std::optional<FileGroup> FileGroupLookup::group_of(const CabinetSet& set,
                                                   std::uint32_t index) const {
    if (auto position = position_of(index)) return file_group_at(set, *position);
    return std::nullopt;
}

std::optional<std::string> FileGroupLookup::group_name_of(const CabinetSet& set,
                                                          std::uint32_t index) const {
    if (auto group = group_of(set, index)) return catalogue_string(set, group->name_offset);
    return std::nullopt;
}

namespace {

std::string path_below_group(const CabinetSet& set, std::uint32_t index,
                             const std::optional<std::string>& group) {
    const FileDescriptor& file = set.files.at(index);
    std::string path;
    if (group) path += *group + "\\";
    if (const std::string& directory = set.directory_of(file); !directory.empty())
        path += directory + "\\";
    return path + file.name;
}

}  // namespace

std::string cabinet_path_of(const CabinetSet& set, std::uint32_t index, bool with_group) {
    return path_below_group(set, index, with_group ? group_name_of_file(set, index) : std::nullopt);
}

// A null `groups` leaves the group out of the path. For many files this spares the scan over all
// groups that the overload above makes on each call.
std::string cabinet_path_of(const CabinetSet& set, std::uint32_t index,
                            const FileGroupLookup* groups) {
    return path_below_group(set, index, groups ? groups->group_name_of(set, index) : std::nullopt);
}

}  // namespace is6cab
