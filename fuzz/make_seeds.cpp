// fuzz_seeds <dir>: writes the seed corpus of fuzz_read_path and fuzz_edit_path into <dir>, one
// framed input (fuzz/framing.hpp) per shape of set that the test builder makes: plain,
// compressed and scrambled data, files split across volumes, linked, vacant and data-less
// entries, file groups, components and setup types; and sets shaped for the edits: groups that
// `a -g0` and `a -g1` fill, names that the edits' masks choose, data spread over three volumes
// for `s`. The sets are small, so that mutations stay cheap.

#include <cstdio>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "builder/cab_builder.hpp"
#include "framing.hpp"
#include "support/temp_dir.hpp"

using namespace is6cab::testing;

namespace {

std::string lines(const std::string& what, int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) text += what + " line " + std::to_string(i) + "\r\n";
    return text;
}

SetSpec plain() {
    SetSpec set;
    set.directories = {"", "bin"};
    set.files = {text_file("readme.txt", "hello\r\n", Storage::plain),
                 text_file("tool.exe", "MZ tool", Storage::plain, 1),
                 text_file("empty.txt", "", Storage::plain)};
    set.files[1].attributes = 0x21;  // read-only
    return set;
}

SetSpec compressed() {
    SetSpec set;
    set.directories = {"", "docs", "docs\\en"};
    set.block_size = 128;  // several chunks per file
    set.files = {text_file("manual.txt", lines("manual", 20), Storage::compressed, 2),
                 text_file("notes.txt", lines("notes", 3), Storage::compressed, 1),
                 text_file("nothing.txt", "")};
    return set;
}

SetSpec scrambled() {
    SetSpec set;
    set.files = {text_file("app.cfg", "[settings]\r\nlanguage=en\r\n", Storage::scrambled),
                 text_file("key.bin", lines("key", 4), Storage::scrambled)};
    return set;
}

// One file runs through all three volumes (volume 2 holds nothing else).
SetSpec split_across_volumes() {
    SetSpec set;
    set.directories = {"", "lib"};
    set.files = {text_file("first.txt", "first"),
                 {.name = "big.dat",
                  .directory = 1,
                  .data = pseudo_random_bytes(600, 7),
                  .storage = Storage::plain,
                  .split = {200, 250}},
                 text_file("last.txt", "last", Storage::scrambled)};
    set.files[2].volume = 3;
    return set;
}

// A compressed file continues from volume 1 into volume 2, where a plain one starts that
// continues into volume 3.
SetSpec split_twice() {
    SetSpec set;
    set.block_size = 100;
    FileSpec part = text_file("part.dll", lines("part", 12));
    part.split = {40};
    FileSpec tail{.name = "tail.bin",
                  .data = pseudo_random_bytes(300, 9),
                  .storage = Storage::plain,
                  .volume = 2,
                  .split = {100}};
    set.files = {text_file("first.txt", "first"), part, tail};
    return set;
}

SetSpec linked() {
    SetSpec set;
    set.files = {text_file("head.txt", lines("shared", 5)), text_file("alias.txt", ""),
                 text_file("gone", "x"), text_file("second.txt", ""),
                 text_file("none.txt", "abc", Storage::plain)};
    set.files[1].shares_data_of = 0;
    set.files[2].vacant = true;
    set.files[3].shares_data_of = 1;
    set.files[4].no_data = true;
    return set;
}

SetSpec groups() {
    SetSpec set = plain();
    set.groups = {{.name = "<TARGETDIR>\\Program",
                   .first_file = 0,
                   .last_file = 1,
                   .http_location = "http://example.org/",
                   .misc = "misc",
                   .overwrite_flags = 0x200},
                  {.name = "Help", .first_file = 2, .last_file = 2, .bucket = 0},
                  {.name = "Empty", .first_file = 3, .last_file = 2, .attributes = 0x14}};
    return set;
}

SetSpec components() {
    SetSpec set = groups();
    set.components = {
        {.name = "Program Files",
         .description = "The program",
         .file_need = 0x01,
         .display_name = "Program",
         .guid = {0x6B29FC40, 0xCA47, 0x1067, {0xB3, 0x1D, 0x00, 0xDD, 0x01, 0x06, 0x62, 0xDA}},
         .file_groups = {"<TARGETDIR>\\Program", "Help"},
         .subcomponents = {"Extras"},
         .on_installed = "ShowReadme"},
        {.name = "Extras",
         .ftp_location = "ftp://example.org/",
         .file_groups = {"Empty"},
         .depends_on = {"Program Files"},
         .bucket = 0},
    };
    return set;
}

SetSpec setup_types() {
    SetSpec set = components();
    set.setup_types = {{.name = "Typical",
                        .description = "The program",
                        .display_name = "&Typical",
                        .components = {"Program Files"}},
                       {.name = "Complete", .components = {"Program Files", "Extras"}},
                       {.name = "Custom"}};
    return set;
}

SetSpec file_table_inside_descriptor() {
    SetSpec set = compressed();
    set.file_table_inside_descriptor = true;
    set.descriptor_padding = 16;
    return set;
}

// For the edits: two file groups over three volumes, a vacant entry inside the first for `a` to
// take, a file of the name `a` adds (its data is replaced in place), a link chain whose head a
// `*.txt` mask chooses and whose tail it does not, and files split across the volumes.
SetSpec edit_groups_over_volumes() {
    SetSpec set;
    set.directories = {"", "bin", "docs"};
    set.block_size = 100;
    set.files = {text_file("setup.txt", lines("setup", 6), Storage::compressed),
                 text_file("free", ""),
                 text_file("fuzzadd.bin", "old data", Storage::plain),
                 text_file("shared.txt", lines("shared", 4), Storage::compressed, 2),
                 text_file("shared.dat", ""),
                 {.name = "tool.dll",
                  .directory = 1,
                  .data = pseudo_random_bytes(400, 3),
                  .storage = Storage::plain,
                  .split = {120, 130}},
                 text_file("guide.txt", lines("guide", 9), Storage::compressed, 2),
                 text_file("key.cfg", "[key]\r\nvalue=1\r\n", Storage::scrambled)};
    set.files[1].vacant = true;
    set.files[4].shares_data_of = 3;
    set.files[6].volume = 3;
    set.files[7].volume = 3;
    set.groups = {{.name = "Program", .first_file = 0, .last_file = 4},
                  {.name = "<TARGETDIR>\\Docs", .first_file = 5, .last_file = 7}};
    return set;
}

// For `s`: the engine's files in volume 1, the rest spread over volumes 2 and 3, with a
// compressed file that runs on from volume 2 into volume 3.
SetSpec edit_spread_for_single_volume() {
    SetSpec set;
    set.directories = {"", "engine"};
    set.block_size = 64;
    set.files = {text_file("engine.dll", lines("engine", 5), Storage::compressed, 1),
                 text_file("one.txt", lines("one", 3), Storage::plain),
                 text_file("two.txt", lines("two", 8), Storage::compressed),
                 text_file("three.bin", "three", Storage::scrambled)};
    set.files[1].volume = 2;
    set.files[2].volume = 2;
    set.files[2].split = {20};
    set.files[3].volume = 3;
    set.groups = {{.name = "Engine", .first_file = 0, .last_file = 0},
                  {.name = "Data", .first_file = 1, .last_file = 3}};
    return set;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds <dir>\n");
        return 100;
    }
    const std::pair<const char*, SetSpec (*)()> shapes[] = {
        {"plain", plain},
        {"compressed", compressed},
        {"scrambled", scrambled},
        {"split_across_volumes", split_across_volumes},
        {"split_twice", split_twice},
        {"linked", linked},
        {"groups", groups},
        {"components", components},
        {"setup_types", setup_types},
        {"file_table_inside_descriptor", file_table_inside_descriptor},
        {"edit_groups_over_volumes", edit_groups_over_volumes},
        {"edit_spread_for_single_volume", edit_spread_for_single_volume},
    };
    try {
        for (const auto& [name, make] : shapes) {
            const SetImages images = build_set(make());
            std::vector<std::vector<std::uint8_t>> parts{images.header};
            parts.insert(parts.end(), images.volumes.begin(), images.volumes.end());
            if (parts.size() > is6cab::fuzz::MAX_PARTS)
                throw std::runtime_error(std::string(name) + " has more than three volumes");
            write_file_bytes(std::filesystem::path(argv[1]) / name,
                             is6cab::fuzz::join_parts(parts));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fuzz_seeds: %s\n", e.what());
        return 1;
    }
    return 0;
}
