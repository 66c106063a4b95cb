#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_group_option.hpp"
#include "cabset/cabinet_set.hpp"

// The file group, component and setup type records. They live inside the descriptor
// image; these structs are read from it field by field, and the fields the editing
// commands change are written back into it the same way.
namespace is6cab {

inline constexpr std::uint16_t GROUP_SHARED = 0x01;
inline constexpr std::uint16_t GROUP_SCRAMBLED = 0x02;
inline constexpr std::uint16_t GROUP_COMPRESSED = 0x04;
inline constexpr std::uint16_t GROUP_SELF_REGISTERING = 0x10;
inline constexpr std::uint16_t GROUP_POTENTIALLY_LOCKED = 0x20;
inline constexpr std::uint16_t GROUP_NOT_UNINSTALLED = 0x40;

inline constexpr std::uint32_t OVERWRITE_ALWAYS = 0x001;
inline constexpr std::uint32_t OVERWRITE_NEVER = 0x002;
inline constexpr std::uint32_t OVERWRITE_NEWER_DATE = 0x020;
inline constexpr std::uint32_t OVERWRITE_NEWER_VERSION = 0x200;

struct FileGroup {
    std::uint32_t record_offset = 0;  // where the record lies in the descriptor image
    std::uint32_t name_offset = 0;
    std::uint64_t expanded_total = 0;
    std::uint64_t compressed_total = 0;
    std::uint16_t attributes = 0;
    std::uint32_t first_file = 0;
    std::uint32_t last_file = 0;
    std::uint32_t http_location_offset = 0;
    std::uint32_t ftp_location_offset = 0;
    std::uint32_t misc_offset = 0;
    std::uint32_t destination_offset = 0;
    std::uint32_t overwrite_flags = 0;

    bool contains(std::uint32_t index) const { return first_file <= index && index <= last_file; }
};

FileGroup read_file_group(std::span<const std::uint8_t> image, std::uint32_t offset);
// Writes the record's fields back where it was read; the bytes between them stay.
void write_file_group(std::span<std::uint8_t> image, const FileGroup& group);

inline constexpr std::uint16_t FILE_NEED_CRITICAL = 0x1;
inline constexpr std::uint16_t FILE_NEED_RECOMMENDED = 0x2;
inline constexpr std::uint16_t FILE_NEED_STANDARD = 0x4;

inline constexpr std::uint8_t COMPONENT_LOCKED = 0x01;
inline constexpr std::uint8_t COMPONENT_DATA_AS_FILES = 0x08;
inline constexpr std::uint8_t COMPONENT_VISIBLE = 0x10;
inline constexpr std::uint8_t COMPONENT_ENCRYPTION = 0x20;
inline constexpr std::uint8_t COMPONENT_VOLATILE = 0x40;

// A list of names: `count` catalogue offsets of strings in an array at `table_offset`.
struct NameList {
    std::uint32_t count = 0;
    std::uint32_t table_offset = 0;
};

struct Component {
    std::uint32_t name_offset = 0;
    std::uint32_t description_offset = 0;
    std::uint32_t status_text_offset = 0;
    std::uint16_t file_need = 0;
    std::uint32_t password_offset = 0;
    std::uint32_t misc_offset = 0;
    std::uint32_t display_name_offset = 0;
    std::uint32_t cdrom_folder_offset = 0;
    std::uint32_t http_location_offset = 0;
    std::uint32_t ftp_location_offset = 0;
    std::array<std::uint8_t, 16> guid{};
    std::uint8_t attributes = 0;
    NameList file_groups;
    NameList depends_on;
    NameList subcomponents;
    std::uint32_t on_installing_offset = 0;
    std::uint32_t on_installed_offset = 0;
    std::uint32_t on_uninstalling_offset = 0;
    std::uint32_t on_uninstalled_offset = 0;
};

Component read_component(std::span<const std::uint8_t> image, std::uint32_t offset);

struct SetupType {
    std::uint32_t name_offset = 0;
    std::uint32_t description_offset = 0;
    std::uint32_t display_name_offset = 0;
    NameList components;
};

SetupType read_setup_type(std::span<const std::uint8_t> image, std::uint32_t offset);

// The string at `offset` of the descriptor image.
std::string catalogue_string(const CabinetSet& set, std::uint32_t offset);
// Visits the names of a list in order, one at a time: a list may name one long string
// many times, so the listings never hold all of it at once.
void for_each_name(const CabinetSet& set, const NameList& list,
                   const std::function<void(std::string_view)>& visit);
std::vector<std::string> name_list(const CabinetSet& set, const NameList& list);

FileGroup file_group_at(const CabinetSet& set, std::size_t position);
// The catalogue offset of the n-th setup type record.
std::uint32_t setup_type_offset(const CabinetSet& set, std::uint32_t n);

// The position of the first group whose name equals `name`, ASCII letters in any case.
std::optional<std::uint32_t> find_file_group_by_name(const CabinetSet& set,
                                                     const std::string& name);
// Turns -g into a valid group position, or ends the run with exit code 22.
void resolve_file_group_option(const CabinetSet& set, FileGroupOption& choice);

// The first group in sorted order whose range holds the file, if any.
std::optional<FileGroup> group_of_file(const CabinetSet& set, std::uint32_t index);
std::optional<std::string> group_name_of_file(const CabinetSet& set, std::uint32_t index);

// group_of_file for many files: made once from the group ranges as they are, it answers each
// file in logarithmic time rather than by reading every group record. The ranges are cut into
// stretches that the same groups hold, each naming the first group in sorted order.
class FileGroupLookup {
  public:
    FileGroupLookup() = default;
    explicit FileGroupLookup(const CabinetSet& set);

    // The position (in the sorted groups) of the first group whose range holds the file.
    std::optional<std::size_t> position_of(std::uint32_t index) const;
    std::optional<FileGroup> group_of(const CabinetSet& set, std::uint32_t index) const;
    std::optional<std::string> group_name_of(const CabinetSet& set, std::uint32_t index) const;

  private:
    struct Stretch {
        std::uint64_t begin;  // the stretch runs to the next one's begin (or 2^32)
        std::optional<std::size_t> position;
    };
    std::vector<Stretch> stretches_;  // by begin
};

// A file's path inside the set as the listings show it: with `with_group` its group's name,
// then its directory name (when not empty), then its name, joined by backslashes.
std::string cabinet_path_of(const CabinetSet& set, std::uint32_t index, bool with_group);
// The same with the groups found through `groups`.
std::string cabinet_path_of(const CabinetSet& set, std::uint32_t index,
                            const FileGroupLookup* groups);

// Changes the group that holds file `index`, if any, and stores it back into the
// catalogue: an edit cannot change a group's copy and forget to write it.
template <class Change>
void update_group_of_file(CabinetSet& set, std::uint32_t index, Change change) {
    if (std::optional<FileGroup> group = group_of_file(set, index)) {
        change(*group);
        write_file_group(set.descriptor, *group);
    }
}
// The same for the group at a position of the sorted groups.
template <class Change>
void update_file_group_at(CabinetSet& set, std::size_t position, Change change) {
    FileGroup group = file_group_at(set, position);
    change(group);
    write_file_group(set.descriptor, group);
}

}  // namespace is6cab
