// The catalogue operations that new files need, on a loaded set in memory: a directory
// name found or appended, a group's file found by name, a vacant entry taken, and an
// entry inserted behind a group's range with every later index moved.

#include "cabset/file_table_edits.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builder/cab_builder.hpp"
#include "cabset/bytes.hpp"
#include "cabset/catalogue_support.hpp"
#include "support/temp_dir.hpp"

namespace is6cab {
namespace {

using testing::exit_code_of;
using testing::FileSpec;
using testing::open_set;
using testing::SetSpec;
using testing::TempDir;
using testing::text_file;

// Main 0..2 (1 vacant, last in volume 2), Docs 3..4, Empty between Docs and Tail, Tail
// 5..7, Wide 2..5 across three of them. File 6 shares the data of file 2, file 7 that of 6.
SetSpec edit_set() {
    SetSpec desc;
    desc.directories = {"", "Bin"};
    // The vacant entry gets a volume number and non-zero spare bytes, so that taking it later
    // shows which of its bytes are reset and which are kept.
    FileSpec vacant = text_file("gone.txt", "x");
    vacant.vacant = true;
    vacant.volume = 2;
    vacant.unused_42.fill(0xAB);
    desc.min_volumes = 2;
    desc.files = {text_file("a.txt", "a"),
                  vacant,
                  text_file("tool.exe", "t", testing::Storage::compressed, 1),
                  text_file("guide.txt", "g"),
                  text_file("notes.txt", "n"),
                  text_file("t1", "1"),
                  {.name = "t2", .shares_data_of = 2},
                  {.name = "t3", .shares_data_of = 6}};
    // Empty runs from 5 to 4: a last file one below the first holds nothing, yet the range still
    // has a place in the table, which an insertion has to respect.
    desc.groups = {{.name = "Main", .first_file = 0, .last_file = 2},
                   {.name = "Docs", .first_file = 3, .last_file = 4},
                   {.name = "Empty", .first_file = 5, .last_file = 4},
                   {.name = "Tail", .first_file = 5, .last_file = 7},
                   {.name = "Wide", .first_file = 2, .last_file = 5}};
    return desc;
}

// Both ends of a group's range in one value, so that a single comparison checks them and the
// defaulted operator covers first as well as last.
struct Range {
    std::uint32_t first = 0, last = 0;
    bool operator==(const Range&) const = default;
};

// SetUp builds and loads a set anew for each test, so the edits, which change the set in memory,
// don't carry over from one test to the next.
class FileTableEdits : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::write_set(edit_set(), dir.path());
        set = open_set(dir / "data1.hdr");
    }

    // The name has to exist in the set, because the optional is dereferenced without a check.
    std::size_t position_of(const std::string& name) { return *find_file_group_by_name(set, name); }
    // Looks the group up and reads its record again on each call, so it gives the range as it
    // stands after an edit and not a copy from before.
    Range range_of(const std::string& name) {
        const FileGroup group = file_group_at(set, position_of(name));
        return {group.first_file, group.last_file};
    }
    std::vector<std::string> names() {
        std::vector<std::string> result;
        for (const FileDescriptor& file : set.files) result.push_back(file.name);
        return result;
    }

    TempDir dir;
    CabinetSet set;
};

TEST_F(FileTableEdits, InsertingBehindAGroupMovesEveryLaterIndex) {
    // Main ends at file 2, so the new entry goes in at 3 and the old entries 3 to 7 become 4 to 8.
    const std::uint32_t index = insert_entry_into_group(set, position_of("Main"));
    EXPECT_EQ(index, 3u);
    // The first empty name is the vacant entry at 1, which an insertion leaves unused; the second
    // is the new entry.
    EXPECT_EQ(names(), (std::vector<std::string>{"a.txt", "", "tool.exe", "", "guide.txt",
                                                 "notes.txt", "t1", "t2", "t3"}));
    EXPECT_EQ(set.files[3].flags, 0);
    EXPECT_EQ(set.files[3].volume, 0);
    EXPECT_EQ(range_of("Main"), (Range{0, 3}));
    EXPECT_EQ(range_of("Docs"), (Range{4, 5}));
    // Both ends of the empty range lie at or behind the insertion: 5..4 becomes 6..5, so it still
    // holds nothing.
    EXPECT_EQ(range_of("Empty"), (Range{6, 5}));
    EXPECT_EQ(range_of("Tail"), (Range{6, 8}));
    // A range around the new entry grows with it: its own last file stays in it.
    EXPECT_EQ(range_of("Wide"), (Range{2, 6}));
    // The chain 2 <- 6 <- 7 is now 2 <- 7 <- 8.
    EXPECT_EQ(set.files[2].link_next, 7u);
    // The two directions of a link are fixed separately: the entry that moved from 6 to 7 still
    // points back to 2, which lies before the insertion and keeps its index.
    EXPECT_EQ(set.files[7].link_previous, 2u);
    EXPECT_EQ(set.files[7].link_next, 8u);
    EXPECT_EQ(set.files[8].link_previous, 7u);
}

TEST_F(FileTableEdits, InsertingIntoAnEmptyGroupTakesItsFirstFile) {
    // Empty and Tail both start at 5, but are treated differently: Empty keeps its first file and
    // gains the new entry, while Tail's first file moves on to 6.
    const std::uint32_t index = insert_entry_into_group(set, position_of("Empty"));
    EXPECT_EQ(index, 5u);
    EXPECT_EQ(range_of("Empty"), (Range{5, 5}));
    EXPECT_EQ(range_of("Tail"), (Range{6, 8}));
    EXPECT_EQ(range_of("Docs"), (Range{3, 4}));
    // Wide ended at t1, which moves from 5 to 6, so its last index has to follow although the
    // entry was inserted for another group.
    EXPECT_EQ(range_of("Wide"), (Range{2, 6}));
    EXPECT_EQ(set.files[6].name, "t1");
    // Behind the last file of the table.
    EXPECT_EQ(insert_entry_into_group(set, position_of("Tail")), 9u);
    EXPECT_EQ(set.files.size(), 10u);
    EXPECT_EQ(range_of("Tail"), (Range{6, 9}));
}

TEST_F(FileTableEdits, ARangeOutsideTheFileTableIsDamage) {
    // With eight files the highest index is 7, so a last file of 8 is one too far.
    update_file_group_at(set, position_of("Tail"), [](FileGroup& g) { g.last_file = 8; });
    EXPECT_THROW(insert_entry_into_group(set, position_of("Tail")), DamagedSet);
    // 9..8 has the form of an empty range, but its first file would put the new entry at 9, past
    // the end of a table of eight.
    update_file_group_at(set, position_of("Tail"), [](FileGroup& g) {
        g.first_file = 9;
        g.last_file = 8;
    });
    EXPECT_THROW(insert_entry_into_group(set, position_of("Tail")), DamagedSet);
    // The range is checked before the table grows, so a refused insertion leaves no extra entry
    // behind.
    EXPECT_EQ(set.files.size(), 8u);
}

TEST_F(FileTableEdits, AVacantEntryIsClearedButForItsVolume) {
    const FileGroup main = file_group_at(set, position_of("Main"));
    EXPECT_EQ(take_vacant_entry(set, main), 1u);
    FileDescriptor expected;
    expected.volume = 2;
    const FileDescriptor& taken = set.files[1];
    // Comparing the written bytes covers the spare bytes too: the 0xAB filling has to be gone,
    // with the volume as the one value kept.
    EXPECT_EQ(write_file_descriptor(taken), write_file_descriptor(expected));
    // The entry just taken no longer counts as vacant, so a second search of the same range finds
    // nothing.
    EXPECT_EQ(take_vacant_entry(set, main), std::nullopt);
    EXPECT_EQ(take_vacant_entry(set, file_group_at(set, position_of("Empty"))), std::nullopt);
}

TEST_F(FileTableEdits, FindsAGroupsFileByNameAndDirectory) {
    const FileGroup main = file_group_at(set, position_of("Main"));
    // Letter case doesn't matter in the name, but the directory index has to match too: 1 is Bin,
    // and the same name in directory 0 is not found.
    EXPECT_EQ(find_file_in_group(set, main, "TOOL.EXE", 1), 2u);
    EXPECT_EQ(find_file_in_group(set, main, "tool.exe", 0), std::nullopt);
    EXPECT_EQ(find_file_in_group(set, main, "guide.txt", 0), std::nullopt);  // in Docs
    EXPECT_EQ(find_file_in_group(set, main, "gone.txt", 0), std::nullopt);   // vacant
    // File 5 is t1 and also the first index of Empty, so a search that looked at the first file
    // before comparing it with the last would wrongly find it.
    EXPECT_EQ(find_file_in_group(set, file_group_at(set, position_of("Empty")), "t1", 0),
              std::nullopt);
}

TEST(AddDirectory, FindsAnyLetterCaseAndAppendsUpToTheLimit) {
    DirectoryTable table{{"", "Bin", "Docs\\Sub"}};
    EXPECT_EQ(add_directory(table, ""), 0);
    EXPECT_EQ(add_directory(table, "bin"), 1);
    EXPECT_EQ(add_directory(table, "DOCS\\SUB"), 2);
    // Whole names are compared: the entry for the subdirectory of Docs doesn't stand for Docs
    // itself, which is appended at 3.
    EXPECT_EQ(add_directory(table, "Docs"), 3);
    EXPECT_EQ(table.names.back(), "Docs");

    // Leaves room for exactly one more name, which then takes the highest index allowed.
    table.names.resize(MAX_DIRECTORIES - 1);
    EXPECT_EQ(add_directory(table, "last"), MAX_DIRECTORIES - 1);
    // The search comes before the limit check, so a name already present is still found in a full
    // table.
    EXPECT_EQ(add_directory(table, "LAST"), MAX_DIRECTORIES - 1);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(exit_code_of([&] { add_directory(table, "one too many"); }), 28);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "\nToo many Directories, recompile with a larger buffer\n");
    EXPECT_EQ(table.names.size(), MAX_DIRECTORIES);
}

}  // namespace
}  // namespace is6cab
