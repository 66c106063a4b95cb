// Damaged and hostile header files: each ends the run with its documented message and exit
// code, and nothing is read outside what the header holds (the sanitizer build runs these).

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "builder/cab_builder.hpp"
#include "builder/records.hpp"
#include "cabset/catalogue_support.hpp"
#include "support/run_tool.hpp"
#include "support/temp_dir.hpp"

namespace is6cab {
namespace {

using testing::BANNER;
using testing::BANNER_O;
using testing::CATCH_ALL;
using testing::Layout;
using testing::NOT_ISHIELD;
using testing::put_u16;
using testing::put_u32;
using testing::SetImages;
using testing::SetSpec;
using testing::TempDir;
using testing::text_file;

// Runs the tool on sets whose headers were spoiled on purpose and compares its exit code and
// standard error with what is expected. Most tests are tables of Damage cases that run_damage
// carries out: it builds a valid set in memory, lets the case edit the header with the help of the
// builder's Layout, writes the files and starts the tool. Exit code 3 stands for a read that came
// up short, 27 for a value that leads outside its block and 28 for too many records. The last
// tests cover oddities that the tool tolerates with a warning or a fallback.
const std::string READ_FAILURE = "\nCan not read from file, error code 0\n";

// Holds at least one record of each kind that the cases spoil: directories, files, a file group, a
// component with name lists and a setup type. Removing one would leave cases indexing an empty
// Layout list, such as group_records[0].
SetSpec full_set() {
    SetSpec desc;
    desc.directories = {"", "bin"};
    desc.files = {text_file("a.txt", "alpha"),
                  text_file("b.exe", "beta", testing::Storage::plain, 1)};
    desc.groups = {
        {.name = "Program", .first_file = 0, .last_file = 1, .destination = "<TARGETDIR>"}};
    desc.components = {
        {.name = "Core", .file_groups = {"Program"}, .depends_on = {"Base", "Extra"}}};
    desc.setup_types = {{.name = "Typical", .components = {"Core"}}};
    // Leaves eight spare bytes at the end of the descriptor, which the case of the group name
    // without its NUL overwrites without harming a record.
    desc.descriptor_padding = 8;
    return desc;
}

// One way to spoil the header and the outcome it must have. `apply` may resize the header, but the
// layout keeps describing the undamaged one, so positions taken from it can lie past the end after
// a cut. `tail` is matched as a suffix of standard error.
struct Damage {
    const char* name;
    std::function<void(std::vector<std::uint8_t>& header, const Layout& layout)> apply;
    std::vector<std::string> words;  // the command with its options; the set path is added
    int exit_code;
    std::string tail;  // what standard error ends with
};

// Takes the offset of a fixed descriptor field and gives its position in the whole header, which
// is what put_u16 and put_u32 need.
std::size_t descriptor_field(const Layout& l, std::uint32_t offset) {
    return l.in_descriptor(offset);
}

// Carries out one case in a directory of its own. The damage is applied to the images before they
// are written, so the tool meets just the damaged header. A test whose damage needs other contents
// passes its own `desc`.
void run_damage(const Damage& d, const SetSpec& desc = full_set()) {
    SCOPED_TRACE(d.name);
    TempDir dir;
    SetImages images = testing::build_set(desc);
    d.apply(images.header, images.layout);
    testing::write_images(images, dir.path());
    std::vector<std::string> words = d.words;
    words.push_back("data1.hdr");
    auto r = testing::run_tool(words, dir.path());
    EXPECT_EQ(r.exit_code, d.exit_code) << r.err;
    // Must be an ASSERT: with a shorter text the subtraction below would wrap and substr would
    // throw. It leaves this function alone, so a caller's loop goes on with the next case.
    ASSERT_GE(r.err.size(), d.tail.size()) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - d.tail.size()), d.tail) << r.err;
    // Nothing is printed after the failure report, and no sanitizer report appears.
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
    // Matches the wording of undefined-behaviour reports, which need not contain the word
    // "Sanitizer".
    EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
}

// The header is an 84-byte block, then the descriptor, then the file table, which ends the file.
// Each case either cuts the file inside one of these parts or makes an offset or size reach past
// its end, so the read comes up short.
TEST(DamagedHeader, ShortReadsEndWithExitCode3) {
    // The block holds the descriptor's offset at 12 and its size at 16; the descriptor holds the
    // file table's offset at 12 and its size at 20. Because the table ends the file, a size one
    // too large is already enough. The descriptor does not start at 0, so giving it the size of
    // the whole file also overruns.
    const Damage cases[] = {
        {"empty header file", [](auto& h, auto&) { h.clear(); }, {"g"}, 3, BANNER + READ_FAILURE},
        {"83-byte block", [](auto& h, auto&) { h.resize(83); }, {"g"}, 3, BANNER + READ_FAILURE},
        {"block alone", [](auto& h, auto&) { h.resize(84); }, {"g"}, 3, BANNER + READ_FAILURE},
        {"descriptor cut short",
         [](auto& h, auto& l) { h.resize(l.descriptor_offset + l.descriptor_size - 1); },
         {"g"},
         3,
         BANNER + READ_FAILURE},
        {"descriptor cut in its fixed part",
         [](auto& h, auto& l) { h.resize(l.descriptor_offset + 100); },
         {"g"},
         3,
         BANNER + READ_FAILURE},
        {"file table cut short",
         [](auto& h, auto&) { h.pop_back(); },
         {"g"},
         3,
         BANNER + READ_FAILURE},
        {"descriptor offset past the end",
         [](auto& h, auto&) { put_u32(h, 12, static_cast<std::uint32_t>(h.size())); },
         {"g"},
         3,
         BANNER + READ_FAILURE},
        {"descriptor offset 0xFFFFFFFF",
         [](auto& h, auto&) { put_u32(h, 12, 0xFFFFFFFFu); },
         {"g"},
         3,
         BANNER + READ_FAILURE},
        {"descriptor size past the end",
         [](auto& h, auto&) { put_u32(h, 16, static_cast<std::uint32_t>(h.size())); },
         {"g"},
         3,
         BANNER + READ_FAILURE},
        {"descriptor size 0xFFFFFFFF",
         [](auto& h, auto&) { put_u32(h, 16, 0xFFFFFFFFu); },
         {"c", "-o"},
         3,
         BANNER_O + READ_FAILURE},
        {"file table offset past the end",
         [](auto& h, auto& l) { put_u32(h, descriptor_field(l, 12), 0x7FFFFFF0u); },
         {"t"},
         3,
         BANNER + READ_FAILURE},
        {"file table offset 0xFFFFFFFF",
         [](auto& h, auto& l) { put_u32(h, descriptor_field(l, 12), 0xFFFFFFFFu); },
         {"g"},
         3,
         BANNER + READ_FAILURE},
        {"file table size past the end",
         [](auto& h, auto& l) { put_u32(h, descriptor_field(l, 20), l.file_table_size + 1); },
         {"l"},
         3,
         BANNER + READ_FAILURE},
        {"file table size 0xFFFFFFFF",
         [](auto& h, auto& l) { put_u32(h, descriptor_field(l, 20), 0xFFFFFFFFu); },
         {"l"},
         3,
         BANNER + READ_FAILURE},
    };
    // A fresh set is built for each case, so damage does not add up from one to the next.
    for (const Damage& d : cases) run_damage(d);
}

// Here the parts themselves can be read in full, but a count or offset inside them leads out of
// the descriptor or the file table. Most of these positions still exist in the file or are near
// its end, so the limit that matters is the block's, not the file's.
TEST(DamagedHeader, ValuesPointingOutsideTheirBlockEndWithTheCatchAll) {
    // Record positions are known only once the set is built, so these helpers take the layout when
    // the case runs.
    const auto group_record = [](const Layout& l) { return l.in_descriptor(l.group_records[0]); };
    const auto component_record = [](const Layout& l) {
        return l.in_descriptor(l.component_records[0]);
    };
    // A descriptor of 600 bytes ends before the setup type offset at 630. The file count case asks
    // for more 87-byte entries than fit: in a table of 200 bytes, 200 / 87 is 2, so the count
    // becomes 4 and needs 348 bytes.
    const Damage cases[] = {
        {"descriptor smaller than its fixed fields",
         [](auto& h, auto&) { put_u32(h, 16, 600); },
         {"g"},
         27,
         BANNER + CATCH_ALL},
        {"descriptor size 0",
         [](auto& h, auto&) { put_u32(h, 16, 0); },
         {"g"},
         27,
         BANNER + CATCH_ALL},
        {"descriptor table offset outside the file table",
         [](auto& h, auto& l) { put_u32(h, descriptor_field(l, 44), l.file_table_size); },
         {"l"},
         27,
         BANNER + CATCH_ALL},
        {"descriptor table offset 0xFFFFFFFF",
         [](auto& h, auto& l) { put_u32(h, descriptor_field(l, 44), 0xFFFFFFFFu); },
         {"l"},
         27,
         BANNER + CATCH_ALL},
        {"descriptor table offset plus file count past the table",
         [](auto& h, auto& l) {
             // The names take 1 + 4 + 6 + 6 = 17 bytes with their NULs, so moving the entries on
             // by 30 pushes the last one past the end of the table even if all names follow it.
             put_u32(h, descriptor_field(l, 44), l.descriptor_table_offset + 30);
         },
         {"g"},
         27,
         BANNER + CATCH_ALL},
        {"file count one too many",
         [](auto& h, auto& l) { put_u32(h, descriptor_field(l, 40), 2 + l.file_table_size / 87); },
         {"l"},
         27,
         BANNER + CATCH_ALL},
        {"file count 0xFFFFFFFF",
         [](auto& h, auto& l) { put_u32(h, descriptor_field(l, 40), 0xFFFFFFFFu); },
         {"l"},
         27,
         BANNER + CATCH_ALL},
        {"directory count too large",
         [](auto& h, auto& l) { put_u16(h, descriptor_field(l, 28), 0xFFFF); },
         {"l"},
         27,
         BANNER + CATCH_ALL},
        {"directory name offset outside the file table",
         [](auto& h, auto& l) { put_u32(h, l.in_file_table(4), l.file_table_size); },
         {"l"},
         27,
         BANNER + CATCH_ALL},
        {"file name offset outside the file table",
         [](auto& h, auto& l) { put_u32(h, l.files[1].entry + 58, l.file_table_size + 1000); },
         {"g"},
         27,
         BANNER + CATCH_ALL},
        {"file name offset 0xFFFFFFFF",
         [](auto& h, auto& l) { put_u32(h, l.files[0].entry + 58, 0xFFFFFFFFu); },
         {"l"},
         27,
         BANNER + CATCH_ALL},
        {"last file name without its NUL",
         [](auto& h, auto&) { h.back() = 'x'; },
         {"l"},
         27,
         BANNER + CATCH_ALL},
        {"file group bucket head outside the descriptor",
         [](auto& h, auto& l) { put_u32(h, descriptor_field(l, 62), l.descriptor_size); },
         {"g"},
         27,
         BANNER + CATCH_ALL},
        {"file group bucket entry crossing the descriptor end",
         [](auto& h, auto& l) {
             // 62 + 4 * 70 = 342 is the last group bucket, just before the component buckets at
             // 346. An entry is three 4-byte values, 12 bytes, so one that starts 11 bytes before
             // the end lacks its last byte.
             put_u32(h, descriptor_field(l, 62 + 4 * 70), l.descriptor_size - 11);
         },
         {"l"},
         27,
         BANNER + CATCH_ALL},
        {"file group record outside the descriptor",
         [](auto& h, auto& l) {
             // The record starts inside the descriptor but cannot end there: its destination field
             // alone lies at +58, and 10 bytes are left.
             put_u32(h, l.in_descriptor(l.group_entries[0] + 4), l.descriptor_size - 10);
         },
         {"c"},
         27,
         BANNER + CATCH_ALL},
        {"next bucket entry outside the descriptor",
         [](auto& h, auto& l) { put_u32(h, l.in_descriptor(l.group_entries[0] + 8), 0xFFFFFFF0u); },
         {"t"},
         27,
         BANNER + CATCH_ALL},
        {"component bucket head outside the descriptor",
         [](auto& h, auto& l) { put_u32(h, descriptor_field(l, 346), 0x80000000u); },
         {"g"},
         27,
         BANNER + CATCH_ALL},
        {"setup type block outside the descriptor",
         [](auto& h, auto& l) { put_u32(h, descriptor_field(l, 630), l.descriptor_size - 7); },
         {"g"},
         27,
         BANNER + CATCH_ALL},
        {"file group name outside the descriptor",
         [group_record](auto& h, auto& l) { put_u32(h, group_record(l), l.descriptor_size); },
         {"g", "-o"},
         27,
         BANNER_O + CATCH_ALL},
        {"file group name without its NUL",
         [group_record](auto& h, auto& l) {
             // The padding at the end of the descriptor: no NUL up to its end.
             for (std::uint32_t i = 0; i < 8; ++i)
                 h[l.in_descriptor(l.descriptor_size - 8 + i)] = 'Z';
             // The name begins on the last three of the eight 'Z' bytes. The file table follows
             // the descriptor, so a search that went on past the descriptor's end could find a NUL
             // there and accept the name.
             put_u32(h, group_record(l), l.descriptor_size - 3);
         },
         {"g", "-o"},
         27,
         BANNER_O + CATCH_ALL},
        {"file group destination outside the descriptor",
         [group_record](auto& h, auto& l) { put_u32(h, group_record(l) + 58, 0xFFFFFFFFu); },
         {"g", "-o"},
         27,
         BANNER_O + CATCH_ALL},
        {"file group location outside, verbose only",
         [group_record](auto& h, auto& l) { put_u32(h, group_record(l) + 50, 0x7FFFFFFFu); },
         {"g", "-o", "-v"},
         27,
         BANNER_O + CATCH_ALL},
        {"component record outside the descriptor",
         [](auto& h, auto& l) {
             // A component record has fields beyond +119, so the 100 bytes left here cannot hold
             // it.
             put_u32(h, l.in_descriptor(l.component_entries[0] + 4), l.descriptor_size - 100);
         },
         {"c", "-o"},
         27,
         BANNER_O + CATCH_ALL},
        {"component name outside the descriptor",
         [component_record](auto& h, auto& l) {
             // The name offset is the record's first field. The target lies past the descriptor,
             // where the file table's bytes follow, so it has to be refused by the descriptor's
             // size.
             put_u32(h, component_record(l), l.descriptor_size + 5);
         },
         {"c", "-o"},
         27,
         BANNER_O + CATCH_ALL},
        {"component name list table outside the descriptor",
         [component_record](auto& h, auto& l) {
             // Four bytes before the end there is room for one name offset, so a second one would
             // lie outside.
             put_u32(h, component_record(l) + 119, l.descriptor_size - 4);
         },
         {"c", "-o", "-v"},
         27,
         BANNER_O + CATCH_ALL},
        {"component name list count huge",
         [component_record](auto& h, auto& l) { put_u16(h, component_record(l) + 111, 0xFFFF); },
         {"c", "-o", "-v"},
         27,
         BANNER_O + CATCH_ALL},
        {"component name in a list outside the descriptor",
         [component_record](auto& h, auto& l) {
             // The list is found through the still intact offset in the component record, and then
             // its first name offset is spoiled. The list itself stays inside the descriptor, so
             // the failure comes from the name.
             const std::uint32_t table = testing::get_u32(h, component_record(l) + 113);
             put_u32(h, l.in_descriptor(table), 0xFFFFFFFEu);
         },
         {"c", "-o", "-v"},
         27,
         BANNER_O + CATCH_ALL},
        {"setup type array outside the descriptor",
         [](auto& h, auto& l) {
             // The block holds the count at +0 and the array's offset at +4. An offset equal to
             // the descriptor's size is the first one outside.
             put_u32(h, l.in_descriptor(l.setup_type_block + 4), l.descriptor_size);
         },
         {"t", "-o"},
         27,
         BANNER_O + CATCH_ALL},
        {"setup type record outside the descriptor",
         [](auto& h, auto& l) {
             // Two steps lead to a setup type: the block gives the array, and the array gives each
             // record's offset. This case leaves the array in place and spoils its first element.
             const std::uint32_t array =
                 testing::get_u32(h, l.in_descriptor(l.setup_type_block + 4));
             // Twelve bytes are left, but the record's component count at +12 and list offset at
             // +16 are needed too.
             put_u32(h, l.in_descriptor(array), l.descriptor_size - 12);
         },
         {"t", "-o"},
         27,
         BANNER_O + CATCH_ALL},
        {"setup type component list outside the descriptor",
         [](auto& h, auto& l) {
             // Two bytes are left at the list's start, less than one 4-byte offset.
             put_u32(h, l.in_descriptor(l.setup_type_records[0] + 16), l.descriptor_size - 2);
         },
         {"t", "-o", "-v"},
         27,
         BANNER_O + CATCH_ALL},
        {"setup type component count huge",
         [](auto& h, auto& l) {
             // Chosen to overflow: 0x40000001 offsets of 4 bytes are 0x100000004 bytes, which cut
             // to 32 bits is 4. A size check done in 32 bits would take the list for a single
             // offset and let it pass.
             put_u32(h, l.in_descriptor(l.setup_type_records[0] + 12), 0x40000001u);
         },
         {"t", "-o", "-v"},
         27,
         BANNER_O + CATCH_ALL},
    };
    for (const Damage& d : cases) run_damage(d);
}

// Kept apart from the table above because standard output is checked as well: the first setup type
// is intact and must be printed before the run fails. Standard error is compared whole here, not
// by its end.
TEST(DamagedHeader, HugeSetupTypeCountStopsAtTheFirstRecordOutside) {
    TempDir dir;
    SetImages images = testing::build_set(full_set());
    const Layout& l = images.layout;
    // The count is the first field of the setup type block; the array behind it still holds one
    // real record.
    put_u32(images.header, l.in_descriptor(l.setup_type_block), 0xFFFFFFFFu);
    testing::write_images(images, dir.path());
    auto r = testing::run_tool({"t", "-o", "data1.hdr"}, dir.path());
    EXPECT_EQ(r.exit_code, 27);
    EXPECT_EQ(r.err, BANNER_O + CATCH_ALL);
    // The first setup type is whole; whatever follows is read inside the block or refused.
    EXPECT_EQ(r.out.rfind("Typical\n", 0), 0u) << r.out;
}

// Entries may share a name, but a small header whose entries all point at one long name
// would make loading copy it over and over: beyond reason, that is damage.
TEST(DamagedHeader, ALongNameSharedByManyEntriesEndsWithTheCatchAll) {
    // The long name has 1 << 20 = 1048576 characters, and 100 short files follow. Once all 101
    // entries point at it, a copy for each would take about 101 MiB, from a header of little more
    // than 1 MiB.
    SetSpec desc;
    desc.files.push_back(text_file(std::string(1 << 20, 'n'), "long name"));
    for (int i = 0; i < 100; ++i) desc.files.push_back(text_file("f" + std::to_string(i), "x"));
    run_damage({"every entry named by the long name",
                [](auto& h, const Layout& l) {
                    // An entry keeps its name offset at +58, in the same form as the layout's
                    // name_offset, so the value is stored without conversion. For the first file
                    // this changes nothing.
                    for (const auto& file : l.files)
                        put_u32(h, file.entry + 58, l.files[0].name_offset);
                },
                {"l", "-o"},
                27,
                BANNER_O + CATCH_ALL},
               desc);
}

// Each offset in such a loop is valid, so the bounds checks cannot stop it. The run has to end at
// the limit on the number of records, with exit code 28 and a message that tells groups from
// components.
TEST(DamagedHeader, ALoopingBucketChainEndsAtTheCountLimit) {
    const Damage cases[] = {
        {"file group entry naming itself",
         [](auto& h, auto& l) {
             // The same value serves in two forms: in_descriptor turns it into a header position
             // to write at, while the link itself is stored as an offset within the descriptor.
             put_u32(h, l.in_descriptor(l.group_entries[0] + 8), l.group_entries[0]);
         },
         {"g"},
         28,
         BANNER + "\nToo many File Groups, recompile with a larger buffer\n"},
        {"component entry naming itself",
         [](auto& h, auto& l) {
             put_u32(h, l.in_descriptor(l.component_entries[0] + 8), l.component_entries[0]);
         },
         {"c", "-o"},
         28,
         BANNER_O + "\nToo many Components, recompile with a larger buffer\n"},
    };
    for (const Damage& d : cases) run_damage(d);

    // A longer loop through two buckets' entries.
    SetSpec desc = full_set();
    // A second group is needed so that the loop passes through two different entries; it covers
    // just file 1, which the first group also holds.
    desc.groups.push_back({.name = "Second", .first_file = 1, .last_file = 1, .bucket = 0});
    Damage two{"two entries naming each other",
               [](auto& h, auto& l) {
                   // Changes the second entry's link to lead back to the first. That closes a loop
                   // only when the first already leads to the second, so both groups have to be in
                   // the same bucket's chain.
                   put_u32(h, l.in_descriptor(l.group_entries[1] + 8), l.group_entries[0]);
               },
               {"l", "-o"},
               28,
               BANNER_O + "\nToo many File Groups, recompile with a larger buffer\n"};
    run_damage(two, desc);
}

// Signature and version are checked separately, so a header wrong in both gets the warning twice.
// Version 0xFFFFFFFF passes just as 0x01000004 does, while 0x00000004 is warned about, so the tool
// is not expected to compare with one exact version.
TEST(DamagedHeader, WrongSignatureOrVersionWarnsOncePerCheckAndGoesOn) {
    struct Case {
        std::uint32_t signature, version;
        int warnings;
    };
    for (const Case c :
         {Case{0x28635349, 0x01000004, 0}, Case{0x12345678, 0x01000004, 1},
          Case{0x28635349, 0x00000004, 1}, Case{0, 0, 2}, Case{0x28635349, 0xFFFFFFFF, 0}}) {
        SCOPED_TRACE(c.warnings);
        TempDir dir;
        SetSpec desc = full_set();
        // Set in the description rather than patched afterwards, so the builder writes a set that
        // is otherwise whole.
        desc.signature = c.signature;
        desc.version = c.version;
        testing::write_set(desc, dir.path());
        auto r = testing::run_tool({"g", "-o", "data1.hdr"}, dir.path());
        EXPECT_EQ(r.exit_code, 0);
        std::string expected = BANNER_O;
        for (int i = 0; i < c.warnings; ++i) expected += NOT_ISHIELD;
        EXPECT_EQ(r.err, expected);
        // The listing is the same for each case: the warnings go to standard error and leave the
        // output alone.
        EXPECT_EQ(r.out, "Program\n<TARGETDIR>\n\n\n");
    }
}

// Shows the order of the checks: 40 zero bytes have neither a valid signature nor a valid version,
// yet no warning appears, because the 84-byte block must be read in full before its fields are
// looked at.
TEST(DamagedHeader, AWarnedHeaderThatIsAlsoShortStillFailsTheRead) {
    TempDir dir;
    std::vector<std::uint8_t> header(40, 0);
    testing::write_file_bytes(dir / "data1.hdr", header);
    auto r = testing::run_tool({"l", "data1.hdr"}, dir.path());
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.err, BANNER + READ_FAILURE);

    // A whole block of zeros warns twice, then the descriptor (offset 0, size 0) is too small.
    header.assign(84, 0);
    // Replaces the 40-byte file in the same directory. Now the block can be read, so both warnings
    // come before the catch-all.
    testing::write_file_bytes(dir / "data1.hdr", header);
    r = testing::run_tool({"l", "data1.hdr"}, dir.path());
    EXPECT_EQ(r.exit_code, 27);
    EXPECT_EQ(r.err, BANNER + NOT_ISHIELD + NOT_ISHIELD + CATCH_ALL);
}

// Unlike a bad name offset, a bad directory index does not end the run: the file is listed without
// a directory and the exit code stays 0.
TEST(DamagedHeader, ADirectoryIndexBeyondTheTableIsShownAsTheTopLevel) {
    TempDir dir;
    SetSpec desc = full_set();
    // The set has two directories, so the valid indexes are 0 and 1; 0xFFFF is the largest value
    // that the 16-bit literal can express.
    desc.files[1].raw.directory_index = 0xFFFF;
    testing::write_set(desc, dir.path());
    auto r = testing::run_tool({"l", "-o", "data1.hdr"}, dir.path());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The space directly before the name shows that no directory was put in front of it, and the
    // next check rules out a path ending in the name elsewhere in the listing.
    EXPECT_NE(r.out.find(" b.exe\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("\\b.exe"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace is6cab
