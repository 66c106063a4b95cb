// save_header: the catalogue written back reads the same,
// vacant entries lose their stored names, and the header can always be opened again.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "builder/cab_builder.hpp"
#include "builder/records.hpp"
#include "cabset/cabinet_set.hpp"
#include "cabset/catalogue_support.hpp"
#include "cabset/records.hpp"
#include "support/run_tool.hpp"
#include "support/temp_dir.hpp"

namespace is6cab {
namespace {

using testing::BuiltSet;
using testing::Entry;
using testing::FileTable;
using testing::get_u16;
using testing::get_u32;
using testing::open_set;
using testing::read_file_bytes;
using testing::read_file_table;
using testing::SetSpec;
using testing::TempDir;
using testing::text_file;
using testing::write_set;

// Each test builds a set on disk, changes the loaded CabinetSet or the raw header image, saves it
// with save_header and then checks the header bytes as well as the reopened catalogue. The set
// from rich_set is the common start: five entries, one of them vacant and one sharing the data of
// entry 0, plus three directories and two groups. Most saves go through the save helper, which
// opens the header for writing, applies a change and closes it. Bytes needed for comparison are
// read before the save, because it rewrites the same file. Expected sizes come from the builder's
// layout plus or minus the name lengths, with one byte more for each terminating zero.
SetSpec rich_set() {
    SetSpec desc;
    desc.directories = {"", "bin", "doc\\en"};
    desc.files = {text_file("readme.txt", "hello", testing::Storage::compressed, 0),
                  text_file("tool.exe", "MZ tool", testing::Storage::plain, 1),
                  {.name = "was here", .vacant = true},
                  text_file("guide.html", "<html>", testing::Storage::scrambled, 2),
                  text_file("copy.txt", "", testing::Storage::compressed, 0)};
    desc.files[1].unused_42[0] = 0x42;
    desc.files[1].unused_72 = 0x72727272;
    desc.files[3].attributes = 0x21;
    desc.files[4].shares_data_of = 0;
    desc.groups = {{.name = "Docs", .first_file = 3, .last_file = 4},
                   {.name = "Program", .first_file = 0, .last_file = 2, .bucket = 9}};
    desc.components = {{.name = "Core", .file_groups = {"Program", "Docs"}}};
    desc.setup_types = {{.name = "Typical", .components = {"Core"}}};
    desc.descriptor_padding = 5;
    return desc;
}

// An entry with its name offset left out, for comparing tables laid out differently.
Entry without_name_offset(Entry e) {
    // A vacant entry keeps its offset in the comparison, because a save writes back the value it
    // holds. For the others the offset depends only on where the name landed, and the names
    // themselves are compared separately.
    if (!(e.flags & testing::FLAG_VACANT)) e.name_offset = 0;
    return e;
}

// Compares content and not layout: directory names, file names and entries by position. The ASSERT
// on the sizes keeps the loop from indexing past the shorter table; it leaves this helper only, so
// the calling test still goes on.
void expect_same_catalogue(const FileTable& a, const FileTable& b) {
    EXPECT_EQ(a.directories, b.directories);
    EXPECT_EQ(a.names, b.names);
    ASSERT_EQ(a.entries.size(), b.entries.size());
    for (std::size_t i = 0; i < a.entries.size(); ++i)
        EXPECT_EQ(without_name_offset(a.entries[i]), without_name_offset(b.entries[i])) << i;
}

// The change runs between load and save, so it sees the catalogue as read from disk. An empty
// function tests false and leaves the set as loaded. The set is local to this helper, so a test
// that needs a value from it must copy it out inside the change.
void save(const std::filesystem::path& header,
          const std::function<void(CabinetSet&)>& change = {}) {
    CabinetSet set = open_set(header, OpenMode::read_write);
    if (change) change(set);
    save_header(set, AfterSave::close);
    EXPECT_FALSE(set.header_handle.is_open());
}

TEST(SaveHeader, LoadAndSaveGiveBackTheSameCatalogue) {
    TempDir dir;
    BuiltSet built = write_set(rich_set(), dir.path());
    const std::vector<std::uint8_t> before = read_file_bytes(built.header);
    save(built.header);
    const std::vector<std::uint8_t> after = read_file_bytes(built.header);

    // The builder lays the file table out as a save does: the bytes come back unchanged.
    EXPECT_EQ(after, before);
    expect_same_catalogue(read_file_table(after), read_file_table(before));

    // The library reads the same catalogue again.
    CabinetSet a = open_set(built.header);
    EXPECT_EQ(a.directories.names, (std::vector<std::string>{"", "bin", "doc\\en"}));
    EXPECT_EQ(a.files.size(), 5u);
    // Program comes first although rich_set lists Docs first, because loaded groups are ordered by
    // first_file: 0 for Program, 3 for Docs.
    EXPECT_EQ(catalogue_string(a, file_group_at(a, 0).name_offset), "Program");
    EXPECT_EQ(a.components.size(), 1u);
    EXPECT_EQ(a.setup_type_count, 1u);

    // The listings read the same too.
    for (const char* command : {"l", "g", "c", "t"}) {
        auto r = testing::run_tool({command, "-v", "data1.hdr"}, dir.path());
        EXPECT_EQ(r.exit_code, 0) << command << r.err;
    }
}

TEST(SaveHeader, ATableLaidOutOtherwiseIsRebuiltInTheSavedOrder) {
    TempDir dir;
    testing::SetImages images = testing::build_set(rich_set());
    // Put the names in reverse order: swap the stored names of entries 0 and 1 in place
    // by moving them to new places at the end of the file table.
    const testing::Layout& l = images.layout;
    // A reference, so the edits below reach the image that write_images puts on disk.
    std::vector<std::uint8_t>& h = images.header;
    // Name offsets count from the start of the file table. The table is the last part of this
    // header, so a name appended to the image lies at exactly the old table size.
    const std::uint32_t moved = l.file_table_size;
    for (char c : std::string("readme.txt")) h.push_back(static_cast<std::uint8_t>(c));
    h.push_back(0);
    testing::put_u32(h, l.files[0].entry + 58, moved);
    // The table grows by 11 bytes, ten for readme.txt and one for its zero. The old copy of the
    // name stays in the table, but no entry points to it now.
    testing::put_u32(h, l.in_descriptor(20), l.file_table_size + 11);
    testing::put_u32(h, l.in_descriptor(24), 0xABCDEF);  // never read
    testing::put_u32(h, l.in_descriptor(36), 0x1234);    // never read
    BuiltSet built = testing::write_images(images, dir.path());
    // Read from the altered header, so the comparison after the save starts from the catalogue
    // with the moved name.
    const FileTable before = read_file_table(read_file_bytes(built.header));

    save(built.header);
    const std::vector<std::uint8_t> after = read_file_bytes(built.header);
    const FileTable saved = read_file_table(after);
    expect_same_catalogue(saved, before);
    const std::size_t d = l.descriptor_offset;
    const std::uint32_t size = get_u32(after, d + 20);
    // The save lays the names out afresh from the loaded entries, so the 11 bytes of the
    // unreferenced copy are gone and the table is back at the size the builder gave it.
    EXPECT_EQ(size, l.file_table_size);  // the moved name is stored once again
    EXPECT_EQ(get_u32(after, d + 24), size);
    // The entries start behind the directory array, which holds three offsets of four bytes, so
    // both fields become 12 and the planted 0x1234 is replaced.
    EXPECT_EQ(get_u32(after, d + 36), 4u * 3);
    EXPECT_EQ(get_u32(after, d + 44), 4u * 3);
    EXPECT_EQ(after.size(), l.file_table() + size);
    EXPECT_EQ(saved.block.volume_data_offset, after.size());
    // Names follow the directory names in file order.
    EXPECT_LT(saved.entries[0].name_offset, saved.entries[1].name_offset);
}

TEST(SaveHeader, AVacantEntrysNameIsNoLongerStored) {
    TempDir dir;
    BuiltSet built = write_set(rich_set(), dir.path());
    const std::vector<std::uint8_t> before = read_file_bytes(built.header);
    const FileTable old_table = read_file_table(before);
    std::uint32_t kept_offset = 0;
    save(built.header, [&](CabinetSet& set) {
        set.files[1].flags |= FILE_VACANT;
        // Copied out here because the set no longer exists once save returns.
        kept_offset = set.files[1].name_offset;
    });
    const std::vector<std::uint8_t> after = read_file_bytes(built.header);
    // tool.exe takes eight bytes and its terminating zero one, so the header ends nine bytes
    // earlier.
    EXPECT_EQ(after.size(), before.size() - std::string("tool.exe").size() - 1);
    const FileTable table = read_file_table(after);
    EXPECT_EQ(table.names,
              (std::vector<std::string>{"readme.txt", "", "", "guide.html", "copy.txt"}));
    // A vacant entry is written with the name offset it holds.
    EXPECT_EQ(table.entries[1].name_offset, kept_offset);
    // The offset also equals the one on disk before the save, so neither loading nor saving
    // recomputes it for a vacant entry. It no longer leads to the entry's own name, which is why
    // the name must read as empty.
    EXPECT_EQ(table.entries[1].name_offset, old_table.entries[1].name_offset);
    EXPECT_EQ(get_u32(after, built.layout.in_descriptor(20)), built.layout.file_table_size - 9);
    EXPECT_EQ(table.block.volume_data_offset, after.size());

    CabinetSet reopened = open_set(built.header);
    EXPECT_TRUE(reopened.files[1].is_vacant());
    EXPECT_EQ(reopened.files[1].name, "");
    EXPECT_EQ(reopened.files[3].name, "guide.html");
}

TEST(SaveHeader, DirectoryCountZeroPutsTheArrayAtOffsetZero) {
    TempDir dir;
    BuiltSet built = write_set(rich_set(), dir.path());
    // Only the directory names are cleared. The entries keep their directory indexes, which the
    // last check of this test relies on.
    save(built.header, [](CabinetSet& set) { set.directories.names.clear(); });
    const std::vector<std::uint8_t> after = read_file_bytes(built.header);
    const std::size_t d = built.layout.descriptor_offset;
    EXPECT_EQ(get_u16(after, d + 28), 0u);
    EXPECT_EQ(get_u32(after, d + 36), 0u);
    EXPECT_EQ(get_u32(after, d + 44), 0u);
    const FileTable table = read_file_table(after);
    EXPECT_TRUE(table.directories.empty());
    // The first entry starts the file table; the first name follows the array.
    EXPECT_EQ(table.entries[0].name_offset, 5 * 87u);
    EXPECT_EQ(table.names[0], "readme.txt");

    // Every directory index now lies beyond the table and shows as the top level.
    CabinetSet reopened = open_set(built.header);
    EXPECT_TRUE(reopened.directories.names.empty());
    // Entry 3 still holds index 2 from rich_set, which an empty table cannot satisfy.
    EXPECT_EQ(reopened.directory_of(reopened.files[3]), "");
}

TEST(SaveHeader, BuiltWithoutDirectoriesSavesTheSame) {
    TempDir dir;
    SetSpec desc;
    desc.directories = {};
    desc.files = {text_file("a", "x")};
    desc.files[0].raw.directory_index = 0;
    BuiltSet built = write_set(desc, dir.path());
    const std::vector<std::uint8_t> before = read_file_bytes(built.header);
    save(built.header);
    // Equal bytes mean that the builder and save_header agree on the layout of a table without
    // directories, including the fields that locate the arrays.
    EXPECT_EQ(read_file_bytes(built.header), before);
}

TEST(SaveHeader, AFileTableInsideTheDescriptorBlockThatShrinksKeepsTheBlockWhole) {
    TempDir dir;
    SetSpec desc = rich_set();
    desc.file_table_inside_descriptor = true;
    BuiltSet built = write_set(desc, dir.path());
    const testing::Layout& l = built.layout;
    // Checks the fixture first: the descriptor block ends exactly where the file table ends, and
    // the header ends there too. The size checks after the save hold only from this starting
    // point.
    ASSERT_EQ(l.descriptor_size, l.file_table_offset + l.file_table_size);
    const std::vector<std::uint8_t> before = read_file_bytes(built.header);
    ASSERT_EQ(before.size(), l.descriptor_offset + l.descriptor_size);

    save(built.header, [](CabinetSet& set) {
        // The vacant entry gives up readme.txt with its zero, 11 bytes, and guide.html cut down to
        // g gives up 9, so the table shrinks by 20 bytes while the block keeps its declared size.
        set.files[0].flags |= FILE_VACANT;
        set.files[3].name = "g";
    });
    const std::vector<std::uint8_t> after = read_file_bytes(built.header);
    // The file is cut at the end of the descriptor block, which lies later than the table.
    EXPECT_EQ(after.size(), before.size());
    EXPECT_EQ(testing::decode_block(after).descriptor_size, l.descriptor_size);
    const std::uint32_t size = get_u32(after, l.in_descriptor(20));
    EXPECT_EQ(size, l.file_table_size - 11 - 9);
    // The volume data offset follows the end of the table and not the end of the file. Here it
    // lies 20 bytes before the end of the file, as the block still reaches that far.
    EXPECT_EQ(testing::decode_block(after).volume_data_offset, l.file_table() + size);

    CabinetSet reopened = open_set(built.header);
    EXPECT_TRUE(reopened.files[0].is_vacant());
    EXPECT_EQ(reopened.files[3].name, "g");
    EXPECT_EQ(reopened.files[1].name, "tool.exe");
    auto r = testing::run_tool({"l", "-o", "data1.hdr"}, dir.path());
    EXPECT_EQ(r.exit_code, 0) << r.err;

    // Saved again, it stays the same.
    save(built.header);
    // The second save starts from a table already shorter than its block, so this also shows that
    // the difference does not build up from one save to the next.
    EXPECT_EQ(read_file_bytes(built.header), after);
}

TEST(SaveHeader, AFileTableInsideTheDescriptorBlockThatGrowsEndsTheFile) {
    TempDir dir;
    SetSpec desc = rich_set();
    desc.file_table_inside_descriptor = true;
    BuiltSet built = write_set(desc, dir.path());
    const testing::Layout& l = built.layout;
    const std::string long_name(300, 'n');
    save(built.header, [&](CabinetSet& set) { set.files[0].name = long_name; });
    const std::vector<std::uint8_t> after = read_file_bytes(built.header);
    const std::uint32_t size = get_u32(after, l.in_descriptor(20));
    // The new name has 300 characters and readme.txt had 10, so the table grows by 290; the
    // terminating zero is counted in both and cancels out.
    EXPECT_EQ(size, l.file_table_size + 300 - 10);
    EXPECT_EQ(after.size(), l.file_table() + size);
    CabinetSet reopened = open_set(built.header);
    EXPECT_EQ(reopened.files[0].name, long_name);
    // The block keeps its declared size, so the table now runs 290 bytes past the end of the
    // block. The header has to end with the table here, or the last names would be cut off.
    EXPECT_EQ(reopened.descriptor.size(), l.descriptor_size);
}

TEST(SaveHeader, AFileTableBeforeTheDescriptorEndIsWrittenAfterTheBlock) {
    // The file table starts inside the descriptor block but the block runs on past it
    // (padding after the table): the file ends where the block ends.
    TempDir dir;
    SetSpec desc = rich_set();
    desc.file_table_inside_descriptor = true;
    testing::SetImages images = testing::build_set(desc);
    std::vector<std::uint8_t>& h = images.header;
    // The 64 bytes are added to the image and to the descriptor size at offset 16, so they belong
    // to the block. The value 0xEE makes them recognisable after the save.
    h.resize(h.size() + 64, 0xEE);
    testing::put_u32(h, 16, images.layout.descriptor_size + 64);
    BuiltSet built = testing::write_images(images, dir.path());
    const std::size_t end = h.size();
    save(built.header);
    const std::vector<std::uint8_t> after = read_file_bytes(built.header);
    EXPECT_EQ(after.size(), end);
    // Cutting the file at the end of the table would lose these bytes and leave a block that
    // claims more than the file holds.
    EXPECT_EQ(std::vector<std::uint8_t>(after.end() - 64, after.end()),
              std::vector<std::uint8_t>(64, 0xEE));
    EXPECT_NO_THROW(open_set(built.header));
}

TEST(SaveHeader, ChangedGroupFieldsAreTheOnlyDescriptorBytesThatChange) {
    TempDir dir;
    BuiltSet built = write_set(rich_set(), dir.path());
    const std::vector<std::uint8_t> before = read_file_bytes(built.header);
    std::uint32_t record = 0;
    save(built.header, [&](CabinetSet& set) {
        // Position 1 is Docs, the group with the higher first_file. The record is read into a
        // separate value, so the changes reach the header only because write_file_group puts them
        // back into set.descriptor.
        FileGroup g = file_group_at(set, 1);
        record = g.record_offset;
        g.expanded_total += 1000;
        g.last_file = 7;
        write_file_group(set.descriptor, g);
    });
    const std::vector<std::uint8_t> after = read_file_bytes(built.header);
    ASSERT_EQ(after.size(), before.size());
    std::vector<std::size_t> changed;
    // Positions become relative to the start of the group record. A changed byte before the record
    // makes the unsigned subtraction wrap to a huge value, which then fails the range check below.
    for (std::size_t i = 0; i < after.size(); ++i)
        if (after[i] != before[i]) changed.push_back(i - built.layout.descriptor_offset - record);
    // Bytes of expanded_total (low bytes) and last_file only.
    for (std::size_t c : changed) EXPECT_TRUE((c >= 4 && c < 12) || (c >= 26 && c < 30)) << c;
    // Without this the loop above would pass on an empty list, that is, if the save had written
    // nothing new.
    EXPECT_FALSE(changed.empty());
}

TEST(SaveHeader, WithoutCloseTheHeaderStaysOpenAndCanBeSavedAgain) {
    TempDir dir;
    BuiltSet built = write_set(rich_set(), dir.path());
    CabinetSet set = open_set(built.header, OpenMode::read_write);
    // The second save goes through the same set and the same open handle, so the first one must
    // leave both fit for further use.
    save_header(set, AfterSave::keep_open);
    EXPECT_TRUE(set.header_handle.is_open());
    set.files[0].name = "renamed.txt";
    save_header(set, AfterSave::close);
    EXPECT_EQ(read_file_table(read_file_bytes(built.header)).names[0], "renamed.txt");
}

TEST(SaveHeader, MoreThan65535DirectoriesEndTheRunWithoutWriting) {
    TempDir dir;
    BuiltSet built = write_set(rich_set(), dir.path());
    const std::vector<std::uint8_t> before = read_file_bytes(built.header);
    CabinetSet set = open_set(built.header, OpenMode::read_write);
    // 0x10000 is 65536, one more than the 16-bit directory count in the descriptor can hold; cut
    // to 16 bits it would be stored as 0.
    set.directories.names.resize(0x10000, "d");
    ::testing::internal::CaptureStderr();
    auto code = testing::exit_code_of([&] { save_header(set, AfterSave::close); });
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "\nToo many Directories, recompile with a larger buffer\n");
    EXPECT_EQ(code, 28);
    // The count has to be checked before the first write. A check made later could leave a header
    // half rewritten.
    EXPECT_EQ(read_file_bytes(built.header), before);

    // The same set is used again after the refused save, now with 65535 names, the largest count
    // that fits.
    set.directories.names.resize(0xFFFF, "d");
    save_header(set, AfterSave::close);
    EXPECT_EQ(open_set(built.header).directories.names.size(), 0xFFFFu);
}

}  // namespace
}  // namespace is6cab
