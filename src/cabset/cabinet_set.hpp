#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cabset/cab_descriptor.hpp"
#include "cabset/disk_names.hpp"
#include "cabset/file_descriptor.hpp"
#include "cabset/header_block.hpp"
#include "platform/code_page.hpp"
#include "platform/file.hpp"

namespace is6cab {

// The header redirect of the command line: an open of `name` opens `target` instead.
struct Redirect {
    std::string name;
    std::string target;
};

struct DirectoryTable {
    std::vector<std::string> names;  // in directory index order; "" is the top level
    // With a code page, each name's bytes in the set, which names holds decoded.
    std::vector<std::string> stored{};
};

// The opened set: the header file, its catalogue in memory, and how its files are named.
// The file group, component and setup type records stay inside `descriptor` and are
// read and changed there; save_header writes the image back whole.
struct CabinetSet {
    std::string volume_stem;  // a volume path is the stem, its number, '.' and extension
    std::optional<Redirect> redirect;
    File header_handle;
    HeaderBlock header_block;
    std::vector<std::uint8_t> descriptor;
    std::vector<std::uint32_t> file_groups;  // record offsets, sorted by first_file
    std::vector<std::uint32_t> components;   // record offsets, in bucket order
    std::uint32_t setup_type_count = 0;
    std::uint32_t setup_types = 0;  // offset of the array of setup type record offsets
    DirectoryTable directories;
    std::vector<FileDescriptor> files;
    // The code page of the names (-c): set before the catalogue is loaded, the names are then
    // decoded once as it loads and kept in UTF-8 beside their bytes, which are written back.
    // Without it the names are the set's bytes.
    std::optional<CodePage> code_page;
    // The names in the set's directory, for files found in another letter case.
    mutable DiskNames disk_names;

    // The directory name of a file; a directory index beyond the table is the top level.
    const std::string& directory_of(const FileDescriptor& file) const;
    // The bytes a new name takes in the set: itself without a code page, none when the code
    // page has no form for it.
    std::optional<std::string> stored_form(const std::string& name) const;
};

inline constexpr std::size_t MAX_FILE_GROUPS = 511;
inline constexpr std::size_t MAX_COMPONENTS = 511;

// The stem from which every volume path of the set is formed: the cabinet path without
// its extension (from the last '.') and without the digits that end it.
std::string volume_stem_of(const std::string& cabinet_path);

// A volume file of the set, open, with the block read from its start.
struct OpenedVolume {
    std::uint32_t number = 0;
    File file;
    HeaderBlock block;
};

enum class AfterSave { keep_open, close };

CabinetSet open_cabinet_set(const std::string& path, OpenMode mode,
                            std::optional<Redirect> redirect);
// open_cabinet_set in two steps: a set that only knows how its files are named, and the
// loading of its header into it.
CabinetSet name_cabinet_set(const std::string& path, std::optional<Redirect> redirect);
void load_cabinet_set(CabinetSet& set, OpenMode mode);
// Loads the catalogue of the header file `header` as opening a set would, and lets it go:
// ends as that would (DamagedSet, or a fatal report) when it does not load. What an edit
// checks of the catalogue it wrote before that takes the header's place.
void check_catalogue_loads(File& header);

// The name of a file of the set as formed from the cabinet path: the stem, the number in
// decimal, '.' and the extension.
std::string volume_path(const CabinetSet& set, std::uint32_t number, const std::string& extension);
// The path of that file as it lies on disk, which every use of a file of the set goes through:
// an exact match of the header redirect's name gives its target; otherwise the formed name
// when a file has it, else the first file of the same directory (in directory order) whose
// name equals it without regard to ASCII letter case, else the formed name (a file not
// there yet is made under it).
std::string set_file_path(const CabinetSet& set, std::uint32_t number,
                          const std::string& extension);
// The path an open of the disk path `path` really opens: an exact match of the header
// redirect's name opens its target instead.
const std::string& redirected(const CabinetSet& set, const std::string& path);
// The header file's path as opened.
std::string header_path(const CabinetSet& set);
File open_volume(const CabinetSet& set, std::uint32_t number, const std::string& extension,
                 OpenMode mode);
OpenedVolume open_volume_and_read_header(const CabinetSet& set, std::uint32_t number,
                                         const std::string& extension, OpenMode mode);
// A volume ("cab") opened read-only and its block read, for a reader that may not show
// anything: nullopt where open_volume_and_read_header would end the run or warn.
std::optional<OpenedVolume> open_volume_quietly(const CabinetSet& set, std::uint32_t number);
// Reads the block at the start of the file; a block that fails a check draws a warning.
HeaderBlock read_volume_header(File& file);
// The checks a volume's block must pass not to draw a warning.
bool looks_like_installshield(const HeaderBlock& block);
// The warnings read_volume_header gives for `block`: for a volume opened again without
// reading its block again.
void warn_again_if_not_installshield(const HeaderBlock& block);
void write_volume_header(File& file, const HeaderBlock& block);
File open_disk_file(const CabinetSet& set, const std::string& path);
File create_output_file(const CabinetSet& set, const std::string& path, CreateFlags flags);

std::uint32_t highest_volume(const CabinetSet& set);
void save_header(CabinetSet& set, AfterSave after);

}  // namespace is6cab
