/*
 * Prints the components of the catalogue one after another, reading each record from the
 * descriptor at its stored offset and looking its strings up by the offsets in it. Labels and
 * values go out by separate calls, so the order of the calls is the order of the values a script
 * sees. The GUID printer at the end is shared with other code through the header.
 */
#include "cabset/bytes.hpp"
#include "cabset/records.hpp"
#include "listing/labels.hpp"
#include "listing/listings.hpp"

namespace is6cab {
namespace {

// The first flag that matches decides: a component marked both critical and standard is shown as
// critical. With none of the three set, the last text is returned.
const char* file_need_text(std::uint16_t need) {
    if (need & FILE_NEED_CRITICAL) return "Citical";
    if (need & FILE_NEED_RECOMMENDED) return "Recommended";
    if (need & FILE_NEED_STANDARD) return "Standard";
    return "UNKOWN";
}

// The names separated by ", ", then the line end.
void print_name_list(const CabinetSet& set, const NameList& list) {
    // The separator goes before each name but the first, so none trails. An empty list still gives
    // its line end, which keeps the place of the value in the output.
    bool first = true;
    for_each_name(set, list, [&](std::string_view name) {
        if (!first) out(", ");
        out(name);
        first = false;
    });
    out("\n");
}

// Without verbose a component gives six values, with it 23; a blank line on standard output
// follows either way. Adding or moving a value shifts all that come after it for a reader that
// counts lines.
void list_component(const Options& options, const CabinetSet& set, std::uint32_t offset) {
    const Component c = read_component(set.descriptor, offset);
    auto text = [&](std::uint32_t at) { return catalogue_string(set, at); };
    labelled(options, "Name          : ", text(c.name_offset));
    labelled(options, "Description   : ", text(c.description_offset));
    labelled(options, "Status Text   : ", text(c.status_text_offset));
    labelled(options, "Display Name  : ", text(c.display_name_offset));
    labelled(options, "File Need     : ", file_need_text(c.file_need));
    labelled(options, "Password      : ", text(c.password_offset));
    if (options.verbose) {
        labelled(options, "Visible       : ", yes_no(c.attributes & COMPONENT_VISIBLE));
        labelled(options, "Data as Files : ", yes_no(c.attributes & COMPONENT_DATA_AS_FILES));
        labelled(options, "Encryption    : ", yes_no(c.attributes & COMPONENT_ENCRYPTION));
        labelled(options, "CD-ROM Folder : ", text(c.cdrom_folder_offset));
        labelled(options, "FTP Location  : ", text(c.ftp_location_offset));
        labelled(options, "HTTP Location : ", text(c.http_location_offset));
        labelled(options, "Miscellaneous : ", text(c.misc_offset));
        // Name lists and the GUID write their own line end, so only the label is printed here;
        // labelled() would need the whole value as one text.
        label(options, "Depends on    : ");
        print_name_list(set, c.depends_on);
        label(options, "File Groups   : ");
        print_name_list(set, c.file_groups);
        label(options, "Sub Comp      : ");
        print_name_list(set, c.subcomponents);
        label(options, "GUID          : ");
        print_guid(c.guid);
        labelled(options, "OnInstalling  : ", text(c.on_installing_offset));
        labelled(options, "OnInstalled   : ", text(c.on_installed_offset));
        labelled(options, "OnUnInstalling: ", text(c.on_uninstalling_offset));
        labelled(options, "OnUnInstalled : ", text(c.on_uninstalled_offset));
        labelled(options, "Volatile      : ", yes_no(c.attributes & COMPONENT_VOLATILE));
        labelled(options, "Locked        : ", yes_no(c.attributes & COMPONENT_LOCKED));
    }
    out("\n");
}

}  // namespace

// The first eight bytes are read as one 32-bit and two 16-bit numbers, the last eight one by one
// in stored order: 01 02 03 04 05 06 07 08 there end the text as -0102-030405060708}.
void print_guid(const std::array<std::uint8_t, 16>& guid) {
    ByteReader in(guid);
    outf("{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}\n", in.u32(0), in.u16(4), in.u16(6),
         guid[8], guid[9], guid[10], guid[11], guid[12], guid[13], guid[14], guid[15]);
}

void list_components(const Options& options, const CabinetSet& set) {
    label(options, "\nComponents\n===============\n");
    for (std::uint32_t offset : set.components) list_component(options, set, offset);
}

}  // namespace is6cab
