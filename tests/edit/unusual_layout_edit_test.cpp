// Edits of sets laid out as no builder of the format would lay them out, whose catalogue and
// volumes an edit still takes as they are: an empty file group whose range starts past the
// file table, and stray bytes in a volume below an entry that an edit empties.

#include "edit/edit_support.hpp"
#include "support/native_path.hpp"

namespace is6cab::testing {
namespace {

namespace fs = std::filesystem;

// A group G of one file and an empty group E whose first index lies far past the table.
SetSpec set_with_an_empty_group_past_the_table() {
    SetSpec set;
    set.files = {{.name = "a.txt", .data = text_bytes("hello"), .storage = Storage::plain}};
    set.groups = {{.name = "G", .first_file = 0, .last_file = 0},
                  {.name = "E", .first_file = 0xFFFFFFF0u, .last_file = 5}};
    return set;
}

// Adding to and replacing in such a set goes as in any other: the new data is where the
// catalogue says.
TEST(EditUnusualLayout, AnEmptyGroupPastTheTableLeavesAddAndReplaceAsInAnyOther) {
    const Bytes fresh = text_lines("new", 40);
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"a", "-o", "-gG", "data1.hdr", "new.txt"},
          {"r", "-o", "data1.hdr", "a.txt", "new.txt"}}) {
        SCOPED_TRACE(words[0]);
        TempDir dir;
        write_file_bytes(dir / "new.txt", fresh);
        const EditRun run =
            build_and_edit(set_with_an_empty_group_past_the_table(), dir.path(), words);
        EXPECT_EQ(run.result.exit_code, 0) << run.result.err;
        EXPECT_EQ(run.result.err, native_path(BANNER_QUIET));
        const std::string name = words[0] == "a" ? "new.txt" : "a.txt";
        const ToolResult extracted = run_tool({"e", "-o", "data1.hdr", name, "out/"}, dir.path());
        EXPECT_EQ(extracted.exit_code, 0) << extracted.err;
        EXPECT_EQ(read_file_bytes(dir / "out" / name), fresh);
    }
}

// Emptying a file leaves its entry where its data began; a cut below it in the same run
// keeps every byte up to it, stray ones too, as the volume is never cut below an entry.
TEST(EditUnusualLayout, EmptiedEntriesKeepWhatLiesBelowThem) {
    SetSpec set;
    set.min_volumes = 3;
    FileSpec a{.name = "a0k.dat",
               .data = pseudo_random_bytes(40, 1),
               .storage = Storage::plain,
               .volume = 1,
               .split = {20}};  // runs on from volume 1 into volume 2
    FileSpec b{.name = "b1k.dat", .data = pseudo_random_bytes(16, 2), .storage = Storage::plain};
    FileSpec c{.name = "c2n.dat", .data = pseudo_random_bytes(26, 3), .storage = Storage::plain};
    c.raw.volume = 3;  // its bytes lie in volume 1, but its entry names volume 3
    set.files = {a, b, c};
    set.groups = {{.name = "G", .first_file = 0, .last_file = 2}};
    TempDir dir;
    const EditRun run = build_and_edit(set, dir.path(), {"z", "-o", "data1.hdr", "*k.dat"});
    EXPECT_EQ(run.result.exit_code, 0) << run.result.err;
    const FileTable after = read_file_table(read_file_bytes(dir / "data1.hdr"));
    const Bytes volume = read_file_bytes(dir / "data1.cab");
    // The emptied first file's entry still points into its volume, and c's stray bytes are
    // still at its end.
    EXPECT_LE(after.entries.at(0).data_offset, volume.size());
    ASSERT_GE(volume.size(), c.data.size());
    EXPECT_EQ(Bytes(volume.end() - static_cast<std::ptrdiff_t>(c.data.size()), volume.end()),
              c.data);
}

}  // namespace
}  // namespace is6cab::testing
