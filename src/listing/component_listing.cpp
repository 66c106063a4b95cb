#include <cstdio>

#include "base/json.hpp"
#include "cabset/bytes.hpp"
#include "cabset/json_text.hpp"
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
void print_name_list(const Options& options, const CabinetSet& set, const NameList& list) {
    if (options.json) return;
    bool first = true;
    for_each_name(set, list, [&](std::string_view name) {
        if (!first) out(", ");
        out(shown_out(name));
        first = false;
    });
    out("\n");
}

JsonLine::Strings names_of(const CabinetSet& set, const NameList& list) {
    return [&set, list](const std::function<void(std::string_view)>& each) {
        for_each_name(set, list, each);
    };
}

void write_component_json(const CabinetSet& set, std::uint32_t index, const Component& c) {
    auto text = [&](std::uint32_t at) { return catalogue_string(set, at); };
    JsonLine line(out, json_text_of(set));
    line.number("index", index);
    line.string("name", text(c.name_offset));
    line.string("description", text(c.description_offset));
    line.string("status_text", text(c.status_text_offset));
    line.string("display_name", text(c.display_name_offset));
    line.number("file_need", c.file_need);
    line.string("file_need_text", file_need_text(c.file_need));
    line.string("password", text(c.password_offset));
    line.number("attributes", c.attributes);
    line.boolean("visible", c.attributes & COMPONENT_VISIBLE);
    line.boolean("data_as_files", c.attributes & COMPONENT_DATA_AS_FILES);
    line.boolean("encryption", c.attributes & COMPONENT_ENCRYPTION);
    line.string("cdrom_folder", text(c.cdrom_folder_offset));
    line.string("ftp_location", text(c.ftp_location_offset));
    line.string("http_location", text(c.http_location_offset));
    line.string("miscellaneous", text(c.misc_offset));
    line.strings("depends_on", names_of(set, c.depends_on));
    line.strings("file_groups", names_of(set, c.file_groups));
    line.strings("subcomponents", names_of(set, c.subcomponents));
    line.string("guid", guid_text(c.guid));
    line.string("on_installing", text(c.on_installing_offset));
    line.string("on_installed", text(c.on_installed_offset));
    line.string("on_uninstalling", text(c.on_uninstalling_offset));
    line.string("on_uninstalled", text(c.on_uninstalled_offset));
    line.boolean("volatile", c.attributes & COMPONENT_VOLATILE);
    line.boolean("locked", c.attributes & COMPONENT_LOCKED);
    line.end();
}

void list_component(const Options& options, const CabinetSet& set, std::uint32_t index,
                    std::uint32_t offset) {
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
        label(options, "Depends on    : ");
        print_name_list(options, set, c.depends_on);
        label(options, "File Groups   : ");
        print_name_list(options, set, c.file_groups);
        label(options, "Sub Comp      : ");
        print_name_list(options, set, c.subcomponents);
        labelled(options, "GUID          : ", guid_text(c.guid));
        labelled(options, "OnInstalling  : ", text(c.on_installing_offset));
        labelled(options, "OnInstalled   : ", text(c.on_installed_offset));
        labelled(options, "OnUnInstalling: ", text(c.on_uninstalling_offset));
        labelled(options, "OnUnInstalled : ", text(c.on_uninstalled_offset));
        labelled(options, "Volatile      : ", yes_no(c.attributes & COMPONENT_VOLATILE));
        labelled(options, "Locked        : ", yes_no(c.attributes & COMPONENT_LOCKED));
    }
    if (options.json)
        write_component_json(set, index, c);
    else
        out("\n");
}

}  // namespace

std::string guid_text(const std::array<std::uint8_t, 16>& guid) {
    ByteReader in(guid);
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  in.u32(0), in.u16(4), in.u16(6), guid[8], guid[9], guid[10], guid[11], guid[12],
                  guid[13], guid[14], guid[15]);
    return text;
}

void list_components(const Options& options, const CabinetSet& set) {
    label(options, "\nComponents\n===============\n");
    for (std::uint32_t index = 0; index < set.components.size(); ++index)
        list_component(options, set, index, set.components[index]);
}

}  // namespace is6cab
