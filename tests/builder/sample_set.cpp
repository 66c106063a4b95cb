/*
 * Describes a small application's file set in memory, with contents generated from text so that
 * each call gives the same result. Files point to directories by index, groups cover ranges of
 * file indexes, components refer to groups by name, and setup types refer to components by name.
 * Reordering files or directories or renaming a group or component therefore means updating what
 * points to it.
 */
#include "builder/sample_set.hpp"

#include <string>

namespace is6cab::testing {
namespace {

// Numbers run from 1 to count, so the lines differ a little but still compress well; a count of
// zero gives an empty string.
std::string numbered_lines(const std::string& what, int count) {
    std::string text;
    for (int i = 1; i <= count; ++i)
        text += what + " line " + std::to_string(i) +
                ": the quick brown fox jumps over the lazy dog.\r\n";
    return text;
}

}  // namespace

SetSpec sample_set() {
    SetSpec set;
    set.directories = {"", "bin", "bin\\plugins", "docs"};

    // Built apart from the list because its split needs its own stored size. zdata_compress is run
    // with the set's block size and level, and the result includes the length prefixes. Changing
    // either setting on the returned set would leave the split at the old value.
    FileSpec spell =
        text_file("spell.dll", numbered_lines("spell checker", 500), Storage::compressed, 2);
    // Half of its stored bytes end volume 1, the rest begins volume 2.
    spell.split = {zdata_compress(spell.data, set.block_size, set.compression_level).size() / 2};

    // The order matters: groups below use these positions, and spell.dll at index 3 is where the
    // volumes meet. The list takes a copy of spell, so its split must be set before this.
    set.files = {
        text_file("readme.txt", "Sample application\r\nRead the manual in docs.\r\n"),
        text_file("app.exe", numbered_lines("application", 40), Storage::compressed, 1),
        text_file("app.cfg", "[settings]\r\nlanguage=en\r\nplugins=spell,export\r\n",
                  Storage::scrambled, 1),
        spell,
        text_file("export.dll", numbered_lines("exporter", 60), Storage::compressed, 2),
        text_file("license.txt", "Permission is granted to try this sample.\r\n", Storage::plain,
                  3),
        text_file("manual.txt", numbered_lines("manual", 120), Storage::compressed, 3),
        text_file("changes.txt", "1.0: first release\r\n1.1: spell checker\r\n", Storage::scrambled,
                  3),
    };
    // Starts after spell.dll, which spans both volumes, so the five files from export.dll on go to
    // volume 2.
    for (std::size_t i = 4; i < set.files.size(); ++i) set.files[i].volume = 2;
    set.files[1].attributes = 0x21;  // read-only and archive

    // Both ends of a range are inclusive. Together the four ranges, 0, 1 to 2, 3 to 4 and 5 to 7,
    // cover the eight files once each.
    set.groups = {
        {.name = "<TARGETDIR>", .first_file = 0, .last_file = 0, .destination = "<TARGETDIR>"},
        {.name = "Program Files",
         .first_file = 1,
         .last_file = 2,
         .destination = "<TARGETDIR>",
         .overwrite_flags = 0x200},
        {.name = "Plugins",
         .first_file = 3,
         .last_file = 4,
         .attributes = 0x14,
         .destination = "<TARGETDIR>\\bin\\plugins"},
        {.name = "Help Files",
         .first_file = 5,
         .last_file = 7,
         .attributes = 0x01,
         .destination = "<TARGETDIR>",
         .overwrite_flags = 0x001},
    };
    // "Program Files" and "Plugins" name both a group and a component: in file_groups they mean
    // the group, in depends_on the component.
    set.components = {
        {.name = "Program Files",
         .description = "The application itself",
         .file_need = 0x01,
         .display_name = "Program",
         .guid = {0x6B29FC40, 0xCA47, 0x1067, {0xB3, 0x1D, 0x00, 0xDD, 0x01, 0x06, 0x62, 0xDA}},
         .file_groups = {"<TARGETDIR>", "Program Files"}},
        {.name = "Plugins",
         .description = "Spell checking and export",
         .display_name = "Plug-ins",
         .guid = {0x3F2504E0, 0x4F89, 0x11D3, {0x9A, 0x0C, 0x03, 0x05, 0xE8, 0x2C, 0x33, 0x01}},
         .file_groups = {"Plugins"},
         .depends_on = {"Program Files"}},
        {.name = "Documentation",
         .description = "Manual and release notes",
         .file_need = 0x02,
         .display_name = "Help",
         .guid = {0x1D4C8A10, 0x22B1, 0x4E0F, {0x8C, 0x55, 0x9E, 0x10, 0x2A, 0x7B, 0x00, 0x42}},
         .file_groups = {"Help Files"},
         .on_installed = "ShowReadme"},
    };
    // Custom has no components, which exercises the empty list, stored with count 0 and offset 0.
    set.setup_types = {
        {.name = "Typical",
         .description = "Program and help",
         .display_name = "&Typical",
         .components = {"Program Files", "Documentation"}},
        {.name = "Complete",
         .description = "Everything",
         .display_name = "&Complete",
         .components = {"Program Files", "Plugins", "Documentation"}},
        {.name = "Custom", .description = "Choose", .display_name = "C&ustom", .components = {}},
    };
    return set;
}

}  // namespace is6cab::testing
