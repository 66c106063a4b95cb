// Editing a damaged set: link indices, offsets, sizes and volume numbers that point outside
// the file table or a volume end the run with the catch-all (exit code 27) before any
// file of the set is written. An entry without stored data is removed without touching a
// volume.

#include <functional>

#include "edit/edit_support.hpp"
#include "support/native_path.hpp"

namespace is6cab::testing {
namespace {

SetSpec two_volumes() {
    SetSpec set;
    set.files = {{.name = "a.txt", .data = text_bytes("first file, compressed")},
                 {.name = "b.bin", .data = pseudo_random_bytes(3000, 1), .storage = Storage::plain},
                 {.name = "c.txt", .data = text_bytes("third file")},
                 {.name = "d.bin",
                  .data = pseudo_random_bytes(9000, 2),
                  .storage = Storage::plain,
                  .split = {4000}}};
    set.groups = {{.name = "All", .first_file = 0, .last_file = 3}};
    return set;
}

struct DamageCase {
    std::string name;
    std::function<void(SetImages&)> damage;
    std::vector<std::string> words;
};

void set_entry_u32(SetImages& images, std::uint32_t file, std::size_t field, std::uint32_t value) {
    put_u32(images.header, images.layout.files[file].entry + field, value);
}
void set_entry_u64(SetImages& images, std::uint32_t file, std::size_t field, std::uint64_t value) {
    put_u64(images.header, images.layout.files[file].entry + field, value);
}

constexpr std::size_t COMPRESSED_SIZE = 10, DATA_OFFSET = 18, LINK_PREVIOUS = 76, LINK_NEXT = 80,
                      LINK_FLAGS = 84, VOLUME = 85;

TEST(EditDamagedSet, EndsWithTheCatchAllBeforeWriting) {
    const std::vector<DamageCase> cases = {
        {"a link to a previous entry beyond the file table",
         [](SetImages& s) {
             put_u8(s.header, s.layout.files[2].entry + LINK_FLAGS, LINK_HAS_PREVIOUS);
             set_entry_u32(s, 2, LINK_PREVIOUS, 1000);
         },
         {"d", "data1.hdr", "c.txt"}},
        {"a link to a next entry beyond the file table",
         [](SetImages& s) {
             put_u8(s.header, s.layout.files[2].entry + LINK_FLAGS, LINK_HAS_NEXT);
             set_entry_u32(s, 2, LINK_NEXT, 0xFFFFFFFF);
         },
         {"z", "data1.hdr", "c.txt"}},
        {"data past the end of its volume",
         [](SetImages& s) { set_entry_u64(s, 1, DATA_OFFSET, 1ull << 40); },
         {"d", "data1.hdr", "b.bin"}},
        {"a stored size past the end of its volume",
         [](SetImages& s) { set_entry_u64(s, 1, COMPRESSED_SIZE, ~0ull - 50); },
         {"d", "data1.hdr", "b.bin"}},
        {"data inside the volume's block",
         [](SetImages& s) { set_entry_u64(s, 1, DATA_OFFSET, 10); },
         {"z", "data1.hdr", "b.bin"}},
        {"data in volume 0",
         [](SetImages& s) { put_u16(s.header, s.layout.files[1].entry + VOLUME, 0); },
         {"d", "data1.hdr", "b.bin"}},
        {"another file's data past the end of the volume",
         [](SetImages& s) { set_entry_u64(s, 2, DATA_OFFSET, 1ull << 33); },
         {"d", "data1.hdr", "a.txt"}},
        {"data that runs on into a volume that does not continue it",
         [](SetImages& s) { s.volumes[1][8] = 0; },
         {"d", "data1.hdr", "d.bin"}},
        {"a piece that runs on from past the end of its volume",
         [](SetImages& s) { put_u64(s.volumes[0], 60, 1ull << 35); },
         {"r", "data1.hdr", "d.bin", "a.txt"}},
        // The data would go to an entry that does not share it.
        {"a chain whose head names a next entry that does not link back",
         [](SetImages& s) {
             put_u8(s.header, s.layout.files[0].entry + LINK_FLAGS, LINK_HAS_NEXT);
             set_entry_u32(s, 0, LINK_NEXT, 2);
         },
         {"d", "data1.hdr", "a.txt"}},
        // The member read its data through the head; taking it over, it would read the
        // piece that the volume names by its own index instead.
        {"a volume that names a chain member as a piece of its own",
         [](SetImages& s) {
             put_u8(s.header, s.layout.files[0].entry + LINK_FLAGS, LINK_HAS_NEXT);
             set_entry_u32(s, 0, LINK_NEXT, 2);
             put_u8(s.header, s.layout.files[2].entry + LINK_FLAGS, LINK_HAS_PREVIOUS);
             set_entry_u32(s, 2, LINK_PREVIOUS, 0);
             put_u32(s.volumes[0], 8, get_u32(s.volumes[0], 8) | FIRST_FILE_CONTINUED);
             put_u32(s.volumes[0], 28, 2);
             put_u64(s.volumes[0], 36, s.layout.files[2].pieces[0].offset);
             put_u64(s.volumes[0], 52, s.layout.files[2].pieces[0].size);
         },
         {"d", "data1.hdr", "a.txt"}},
        // c.txt would be left reading nothing: its data goes with a.txt's.
        {"an entry that reads its data through a file that does not link to it",
         [](SetImages& s) {
             put_u8(s.header, s.layout.files[2].entry + LINK_FLAGS, LINK_HAS_PREVIOUS);
             set_entry_u32(s, 2, LINK_PREVIOUS, 0);
         },
         {"d", "data1.hdr", "a.txt"}},
        // b.bin's next member takes the data over; c.txt still reads it through b.bin.
        {"a chain member whose previous entry links on to another",
         [](SetImages& s) {
             put_u8(s.header, s.layout.files[1].entry + LINK_FLAGS, LINK_HAS_NEXT);
             set_entry_u32(s, 1, LINK_NEXT, 0);
             put_u8(s.header, s.layout.files[0].entry + LINK_FLAGS, LINK_HAS_PREVIOUS);
             set_entry_u32(s, 0, LINK_PREVIOUS, 1);
             put_u8(s.header, s.layout.files[2].entry + LINK_FLAGS, LINK_HAS_PREVIOUS);
             set_entry_u32(s, 2, LINK_PREVIOUS, 1);
         },
         {"r", "data1.hdr", "b.bin", "a.txt"}},
        {"a chain whose tail names a previous entry that does not link on",
         [](SetImages& s) {
             put_u8(s.header, s.layout.files[2].entry + LINK_FLAGS, LINK_HAS_PREVIOUS);
             set_entry_u32(s, 2, LINK_PREVIOUS, 0);
         },
         {"z", "data1.hdr", "c.txt"}},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        SetImages images = build_set(two_volumes());
        c.damage(images);
        const BuiltSet built = write_images(images, dir.path());
        write_file_bytes(dir / "a.txt", text_bytes("new"));
        const auto before = set_snapshot(built);
        const ToolResult result = run_tool(c.words, dir.path());
        EXPECT_EQ(result.exit_code, 27);
        EXPECT_EQ(result.out, native_path(""));
        EXPECT_EQ(result.err, native_path(BANNER + CATCH_ALL));
        EXPECT_EQ(set_snapshot(built), before);
    }
}

// The piece of a volume's last file that runs on into the next volume lies where the
// volume's last-file fields say, as a reader takes it, whatever the entry's own offset says:
// removing data before it keeps the piece whole and moves it down.
TEST(EditDamagedSet, ARunOnPieceIsKeptWhereTheVolumeSaysItLies) {
    TempDir dir;
    SetImages images = build_set(two_volumes());
    set_entry_u64(images, 3, DATA_OFFSET, 84);  // the volume's block ends there
    write_images(images, dir.path());
    const ToolResult checked = run_tool({"i", "-o", "data1.hdr", "d.bin"}, dir.path());
    ASSERT_EQ(checked.exit_code, 0) << checked.err;

    const ToolResult deleted = run_tool({"d", "-o", "data1.hdr", "c.txt"}, dir.path());
    EXPECT_EQ(deleted.exit_code, 0) << deleted.err;
    const ToolResult after = run_tool({"i", "-o", "data1.hdr", "d.bin"}, dir.path());
    EXPECT_EQ(after.exit_code, 0) << after.out << after.err;
    EXPECT_EQ(after.out, native_path(checked.out));
}

// An entry whose data offset is 0 has no stored data: nothing in any volume is cut for it,
// whatever its sizes say.
TEST(EditDamagedSet, AnEntryWithoutStoredDataTouchesNoVolume) {
    SetSpec set = two_volumes();
    set.files.insert(set.files.begin() + 1,
                     {.name = "nothing.txt", .data = text_bytes("never stored"), .no_data = true});
    set.groups[0].last_file = 4;
    for (const char* command : {"d", "z"}) {
        SCOPED_TRACE(command);
        TempDir dir;
        const EditRun run = build_and_edit(set, dir.path(), {command, "data1.hdr", "1"});
        EXPECT_EQ(run.result.exit_code, 0);
        EXPECT_EQ(run.result.err, native_path(BANNER + "nothing.txt\n"));
        EXPECT_TRUE(volume_unchanged(run, 0));
        EXPECT_TRUE(volume_unchanged(run, 1));
        expect_round_trip(run, command == std::string("d") ? EditExpectation{.deleted = {1}}
                                                           : EditExpectation{.zeroed = {1}});
    }
}

}  // namespace
}  // namespace is6cab::testing
