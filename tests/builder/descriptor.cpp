// The CabDescriptor block: the fixed part with its bucket tables, the bucket entries, the
// FileGroup, Component and SetupType records, their name lists and strings.

#include <map>
#include <stdexcept>

#include "builder/layout_parts.hpp"

namespace is6cab::testing::detail {
namespace {

constexpr std::size_t GROUP_RECORD_SIZE = 70;  // 66 bytes are read; the rest stays zero
// The last field, at 145, is four bytes wide and ends the record exactly.
constexpr std::size_t COMPONENT_RECORD_SIZE = 149;
constexpr std::size_t SETUP_TYPE_RECORD_SIZE = 20;
// The record offset is at 4 and the next entry's offset at 8; the first four bytes are left zero.
constexpr std::size_t BUCKET_ENTRY_SIZE = 12;

// Grows the block at its end and patches fields by offset. Positions are offsets from the start of
// the block, not pointers, because any growth may move the vector's storage. The vector is only
// referenced and must outlive the writer.
class DescriptorWriter {
  public:
    explicit DescriptorWriter(std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}

    // Appends n zero bytes and returns where they begin. Fields that are not written later
    // therefore read as zero.
    std::uint32_t reserve(std::size_t n) {
        const auto at = static_cast<std::uint32_t>(bytes_.size());
        bytes_.resize(bytes_.size() + n);
        return at;
    }

    // Equal strings share one copy, as they may in real sets.
    std::uint32_t string(const std::string& s) {
        if (auto it = strings_.find(s); it != strings_.end()) return it->second;
        // The extra byte is the terminating NUL, already zero from reserve.
        const std::uint32_t at = reserve(s.size() + 1);
        put_bytes(bytes_, at, reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
        strings_.emplace(s, at);
        return at;
    }

    // An array of string offsets; 0 for an empty list.
    std::uint32_t name_list(const std::vector<std::string>& names) {
        if (names.empty()) return 0;
        std::vector<std::uint32_t> offsets;
        // The strings go in first and the offsets are collected aside, then the array is reserved
        // in one piece, so its elements stay adjacent.
        for (const auto& n : names) offsets.push_back(string(n));
        const std::uint32_t at = reserve(4 * offsets.size());
        for (std::size_t i = 0; i < offsets.size(); ++i) put_u32(bytes_, at + 4 * i, offsets[i]);
        return at;
    }

    // These setters do not allocate by intent: reserve the space first, or a write past the end
    // grows the block and later offsets shift.
    void u8(std::size_t pos, std::uint8_t v) { put_u8(bytes_, pos, v); }
    void u16(std::size_t pos, std::uint16_t v) { put_u16(bytes_, pos, v); }
    void u32(std::size_t pos, std::uint32_t v) { put_u32(bytes_, pos, v); }
    void u64(std::size_t pos, std::uint64_t v) { put_u64(bytes_, pos, v); }

  private:
    std::vector<std::uint8_t>& bytes_;
    std::map<std::string, std::uint32_t> strings_;
};

// Appends a bucket entry for the record to the end of its bucket's chain.
std::uint32_t chain(DescriptorWriter& w, std::uint32_t table, std::optional<std::uint8_t> bucket,
                    std::size_t position, std::map<std::uint8_t, std::uint32_t>& tails) {
    // Without an explicit bucket, items are spread by position: item 5 goes to bucket 5 and item
    // 72 to bucket 1. An explicit one lets several items share a chain.
    const auto b = bucket.value_or(static_cast<std::uint8_t>(position % BUCKET_COUNT));
    if (b >= BUCKET_COUNT) throw std::invalid_argument("bucket beyond 70");
    const std::uint32_t entry = w.reserve(BUCKET_ENTRY_SIZE);
    // tails holds the last entry of each bucket in use. A later entry is linked from its
    // predecessor's next field; the first goes into the table slot, for example 62 + 4 * 3 = 74
    // for group bucket 3. The newest entry's next field stays zero and ends the chain.
    if (auto it = tails.find(b); it != tails.end())
        w.u32(it->second + 8, entry);
    else
        w.u32(table + 4 * b, entry);
    tails[b] = entry;
    return entry;
}

// Sums the sizes of the group's files. Either sum can be replaced on its own by a total given in
// the spec.
std::pair<std::uint64_t, std::uint64_t> totals(const GroupSpec& g,
                                               const std::vector<Entry>& entries) {
    std::uint64_t expanded = 0, compressed = 0;
    // last_file is inclusive, and the range is clipped to the entries that exist. The 64-bit
    // counter cannot wrap even if last_file is the largest 32-bit value.
    for (std::uint64_t i = g.first_file; i <= g.last_file && i < entries.size(); ++i) {
        expanded += entries[i].expanded_size;
        compressed += entries[i].compressed_size;
    }
    return {g.expanded_total.value_or(expanded), g.compressed_total.value_or(compressed)};
}

// Expects the record to be reserved at `at`. The strings it adds land behind the record, and bytes
// 30 to 45 stay zero.
void write_group(DescriptorWriter& w, std::uint32_t at, const GroupSpec& g,
                 const std::vector<Entry>& entries) {
    const auto [expanded, compressed] = totals(g, entries);
    w.u32(at + 0, w.string(g.name));
    w.u64(at + 4, expanded);
    w.u64(at + 12, compressed);
    w.u16(at + 20, g.attributes);
    w.u32(at + 22, g.first_file);
    w.u32(at + 26, g.last_file);
    w.u32(at + 46, w.string(g.http_location));
    w.u32(at + 50, w.string(g.ftp_location));
    w.u32(at + 54, w.string(g.misc));
    w.u32(at + 58, w.string(g.destination));
    w.u32(at + 62, g.overwrite_flags);
}

// The layout is packed, so many fields are unaligned. The gaps at 22, 56 to 78, 80 to 110 and 129
// to 132 are never written and stay zero.
void write_component(DescriptorWriter& w, std::uint32_t at, const ComponentSpec& c) {
    w.u32(at + 0, w.string(c.name));
    w.u32(at + 4, w.string(c.description));
    w.u32(at + 8, w.string(c.status_text));
    w.u16(at + 12, c.file_need);
    w.u32(at + 14, w.string(c.password));
    w.u32(at + 18, w.string(c.misc));
    w.u32(at + 24, w.string(c.display_name));
    w.u32(at + 28, w.string(c.cdrom_folder));
    w.u32(at + 32, w.string(c.http_location));
    w.u32(at + 36, w.string(c.ftp_location));
    w.u32(at + 40, c.guid.data1);
    w.u16(at + 44, c.guid.data2);
    w.u16(at + 46, c.guid.data3);
    for (std::size_t i = 0; i < 8; ++i) w.u8(at + 48 + i, c.guid.data4[i]);
    w.u8(at + 79, c.attributes);
    // Each list is a 16-bit count followed directly by the offset of its array; for an empty list
    // both are zero.
    w.u16(at + 111, static_cast<std::uint16_t>(c.file_groups.size()));
    w.u32(at + 113, w.name_list(c.file_groups));
    w.u16(at + 117, static_cast<std::uint16_t>(c.depends_on.size()));
    w.u32(at + 119, w.name_list(c.depends_on));
    w.u16(at + 123, static_cast<std::uint16_t>(c.subcomponents.size()));
    w.u32(at + 125, w.name_list(c.subcomponents));
    w.u32(at + 133, w.string(c.on_installing));
    w.u32(at + 137, w.string(c.on_installed));
    w.u32(at + 141, w.string(c.on_uninstalling));
    w.u32(at + 145, w.string(c.on_uninstalled));
}

// Unlike the component lists, the count here takes 32 bits.
void write_setup_type(DescriptorWriter& w, std::uint32_t at, const SetupTypeSpec& t) {
    w.u32(at + 0, w.string(t.name));
    w.u32(at + 4, w.string(t.description));
    w.u32(at + 8, w.string(t.display_name));
    w.u32(at + 12, static_cast<std::uint32_t>(t.components.size()));
    w.u32(at + 16, w.name_list(t.components));
}

}  // namespace

// Builds the block front to back: fixed part, empty string, setup type head, groups, components,
// setup types, padding. The offsets of what it places are appended to layout. Its lists must be
// empty on entry, because the setup type array is filled from layout's list while its count comes
// from desc.
std::vector<std::uint8_t> build_descriptor(const SetSpec& desc, const std::vector<Entry>& entries,
                                           Layout& layout) {
    std::vector<std::uint8_t> bytes(DESCRIPTOR_FIXED_SIZE);
    DescriptorWriter w(bytes);
    w.string("");  // the shared empty string, early so that short offsets resolve to it

    // Eight bytes for the count and the array offset, filled at the end when both are known. With
    // the fixed part of 634 bytes and the one-byte empty string before it, this lands at 635.
    layout.setup_type_block = w.reserve(8);
    w.u32(630, layout.setup_type_block);

    std::map<std::uint8_t, std::uint32_t> tails;
    for (std::size_t i = 0; i < desc.groups.size(); ++i) {
        const GroupSpec& g = desc.groups[i];
        // The entry is reserved just before its record, so the record begins 12 bytes after it.
        const std::uint32_t entry = chain(w, GROUP_BUCKETS, g.bucket, i, tails);
        const std::uint32_t record = w.reserve(GROUP_RECORD_SIZE);
        w.u32(entry + 4, record);
        write_group(w, record, g, entries);
        layout.group_entries.push_back(entry);
        layout.group_records.push_back(record);
    }

    // Components have their own table. Tails left over from the groups would hang a component onto
    // a group chain when both use the same bucket number.
    tails.clear();
    for (std::size_t i = 0; i < desc.components.size(); ++i) {
        const ComponentSpec& c = desc.components[i];
        const std::uint32_t entry = chain(w, COMPONENT_BUCKETS, c.bucket, i, tails);
        const std::uint32_t record = w.reserve(COMPONENT_RECORD_SIZE);
        w.u32(entry + 4, record);
        write_component(w, record, c);
        layout.component_entries.push_back(entry);
        layout.component_records.push_back(record);
    }

    for (const SetupTypeSpec& t : desc.setup_types) {
        const std::uint32_t record = w.reserve(SETUP_TYPE_RECORD_SIZE);
        write_setup_type(w, record, t);
        layout.setup_type_records.push_back(record);
    }
    // The records have their strings between them and are not evenly spaced, so readers reach them
    // through this array of offsets.
    const std::uint32_t array = w.reserve(4 * layout.setup_type_records.size());
    for (std::size_t i = 0; i < layout.setup_type_records.size(); ++i)
        w.u32(array + 4 * i, layout.setup_type_records[i]);
    w.u32(layout.setup_type_block, static_cast<std::uint32_t>(desc.setup_types.size()));
    w.u32(layout.setup_type_block + 4, array);

    w.reserve(desc.descriptor_padding);
    return bytes;
}

}  // namespace is6cab::testing::detail
