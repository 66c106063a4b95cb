// The catalogue records read from a loaded set: strings, name lists, the group
// lookups by name and by file, and the fields the editing commands write back.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builder/cab_builder.hpp"
#include "cabset/bytes.hpp"
#include "cabset/cabinet_set.hpp"
#include "cabset/catalogue_support.hpp"
#include "cabset/records.hpp"
#include "support/temp_dir.hpp"

namespace is6cab {
namespace {

using testing::BuiltSet;
using testing::open_set;
using testing::SetSpec;
using testing::TempDir;
using testing::text_file;
using testing::write_set;

SetSpec catalogue() {
    SetSpec desc;
    // Ten files leave some outside all the groups below: indices 1, 7, 8 and 9 belong to none.
    for (int i = 0; i < 10; ++i) desc.files.push_back(text_file("f" + std::to_string(i), "x"));
    // The order here differs from the order in the loaded set, and the ranges overlap at files 4
    // and 6, so the lookups have to show which group comes first.
    desc.groups = {
        {.name = "Main", .first_file = 2, .last_file = 4},
        {.name = "main", .first_file = 6, .last_file = 6},   // the same name, later
        {.name = "Empty", .first_file = 8, .last_file = 7},  // holds nothing
        {.name = "<Odd>", .first_file = 0, .last_file = 0},  // a name with < and >
        {.name = "Wide", .first_file = 4, .last_file = 6},   // overlaps Main and main
    };
    desc.components = {{.name = "Core",
                        .file_groups = {"Main", "main", "Wide"},
                        .depends_on = {},
                        .subcomponents = {"Sub"}}};
    // Extra and Third have no component record in this set, so a list of names has to be readable
    // without looking up what it names.
    desc.setup_types = {{.name = "Typical", .components = {"Core", "Extra", "Third"}}};
    return desc;
}

// Keeps the builder's own layout beside the loaded set, so that offsets found by loading can be
// compared with those where the records were put.
class Records : public ::testing::Test {
  protected:
    void SetUp() override {
        built_ = write_set(catalogue(), dir_.path());
        set_ = open_set(built_.header);
    }
    TempDir dir_;
    BuiltSet built_;
    CabinetSet set_;
};

TEST_F(Records, GroupsAreSortedAndReadField) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < set_.file_groups.size(); ++i)
        names.push_back(catalogue_string(set_, file_group_at(set_, i).name_offset));
    // The groups come out by rising first file, 0, 2, 4, 6 and 8, and not by name or in the order
    // they were given.
    EXPECT_EQ(names, (std::vector<std::string>{"<Odd>", "Main", "Wide", "main", "Empty"}));
    const FileGroup wide = file_group_at(set_, 2);
    // The builder's list follows the order of the description, where Wide is number 4, while its
    // position in the sorted list is 2.
    EXPECT_EQ(wide.record_offset, built_.layout.group_records[4]);
    EXPECT_EQ(wide.first_file, 4u);
    EXPECT_EQ(wide.last_file, 6u);
    // Wide covers files 4, 5 and 6, each with one byte of text.
    EXPECT_EQ(wide.expanded_total, 3u);
    EXPECT_EQ(wide.attributes, 0x04);
}

TEST_F(Records, FindByNameIgnoresAsciiCaseAndTakesTheLowerPosition) {
    // Main at position 1 and main at position 3 both match once case is ignored; even the exact
    // spelling of the second gives the first.
    EXPECT_EQ(find_file_group_by_name(set_, "MAIN"), 1u);
    EXPECT_EQ(find_file_group_by_name(set_, "main"), 1u);
    EXPECT_EQ(find_file_group_by_name(set_, "<odd>"), 0u);
    EXPECT_EQ(find_file_group_by_name(set_, "empty"), 4u);
    // The length counts too: neither a beginning of a name nor a name with something added is a
    // match.
    EXPECT_EQ(find_file_group_by_name(set_, "Mai"), std::nullopt);
    EXPECT_EQ(find_file_group_by_name(set_, "Main2"), std::nullopt);
    EXPECT_EQ(find_file_group_by_name(set_, ""), std::nullopt);
}

TEST_F(Records, GroupOfFileIsTheFirstSortedGroupWhoseRangeHoldsIt) {
    // Turns a missing group into a dash, so that both outcomes can be compared as strings.
    auto name_of = [&](std::uint32_t index) -> std::string {
        auto g = group_of_file(set_, index);
        return g ? catalogue_string(set_, g->name_offset) : "-";
    };
    EXPECT_EQ(name_of(0), "<Odd>");
    EXPECT_EQ(name_of(1), "-");
    EXPECT_EQ(name_of(2), "Main");
    // File 4 lies in Main, 2..4, and in Wide, 4..6; Main has the lower position and wins.
    EXPECT_EQ(name_of(4), "Main");
    EXPECT_EQ(name_of(5), "Wide");
    // File 6 is the whole range of main, but Wide comes before it in the sorted list, so main is
    // not reported for its own file.
    EXPECT_EQ(name_of(6), "Wide");
    EXPECT_EQ(name_of(7), "-");  // Empty runs from 8 to 7: it never holds a file
    EXPECT_EQ(name_of(8), "-");
    EXPECT_EQ(name_of(9), "-");
    // An index far beyond the file table gives no group and is not treated as damage.
    EXPECT_EQ(name_of(0xFFFFFFFFu), "-");
    EXPECT_EQ(group_name_of_file(set_, 1), std::nullopt);
    EXPECT_EQ(group_name_of_file(set_, 0), "<Odd>");
    EXPECT_EQ(group_name_of_file(set_, 3), "Main");
}

TEST(GroupOfFile, RangesCompareUnsigned) {
    TempDir dir;
    SetSpec desc;
    desc.files = {text_file("a", "x")};
    // The range takes the upper half of the 32-bit numbers, where a signed reading would make both
    // ends negative.
    desc.groups = {{.name = "High", .first_file = 0x80000000u, .last_file = 0xFFFFFFFFu}};
    BuiltSet built = write_set(desc, dir.path());
    CabinetSet set = open_set(built.header);
    EXPECT_EQ(group_of_file(set, 0), std::nullopt);
    // The set has a single file, so the answer comes from comparing the index with the range and
    // not from a look at the file table.
    EXPECT_EQ(group_name_of_file(set, 0x90000000u), "High");
}

TEST(GroupOfFile, ASetWithoutGroupsHasNone) {
    TempDir dir;
    SetSpec desc;
    desc.files = {text_file("a", "x")};
    BuiltSet built = write_set(desc, dir.path());
    CabinetSet set = open_set(built.header);
    EXPECT_EQ(group_of_file(set, 0), std::nullopt);
    EXPECT_EQ(group_name_of_file(set, 0), std::nullopt);
    EXPECT_EQ(find_file_group_by_name(set, ""), std::nullopt);
}

TEST_F(Records, NameListsOfZeroAndThreeNames) {
    // A component is reached in two steps: the set keeps the offset of its record, and the record
    // is then read from the descriptor.
    const Component core = read_component(set_.descriptor, set_.components.at(0));
    EXPECT_EQ(name_list(set_, core.file_groups),
              (std::vector<std::string>{"Main", "main", "Wide"}));
    EXPECT_EQ(core.depends_on.count, 0u);
    EXPECT_TRUE(name_list(set_, core.depends_on).empty());
    EXPECT_EQ(name_list(set_, core.subcomponents), (std::vector<std::string>{"Sub"}));
    // A list of no names reads nothing at its table offset.
    EXPECT_TRUE(name_list(set_, NameList{0, 0xFFFFFFF0u}).empty());

    // A setup type is given by its index, which first has to be turned into the offset of its
    // record.
    const SetupType typical = read_setup_type(set_.descriptor, setup_type_offset(set_, 0));
    EXPECT_EQ(catalogue_string(set_, typical.name_offset), "Typical");
    EXPECT_EQ(name_list(set_, typical.components),
              (std::vector<std::string>{"Core", "Extra", "Third"}));
}

TEST_F(Records, OutOfBoundsReadsRaiseDamagedSet) {
    const auto size = static_cast<std::uint32_t>(set_.descriptor.size());
    // The size itself is the first offset outside, so even an empty string can't start there.
    EXPECT_THROW(catalogue_string(set_, size), DamagedSet);
    EXPECT_THROW(catalogue_string(set_, 0xFFFFFFFFu), DamagedSet);
    EXPECT_THROW(name_list(set_, NameList{3, size - 8}), DamagedSet);
    // A huge count has to be refused as damage; failing in an attempt to allocate room for that
    // many names would raise another exception.
    EXPECT_THROW(name_list(set_, NameList{0xFFFFFFFFu, 0}), DamagedSet);
    EXPECT_THROW(read_file_group(set_.descriptor, size - 65), DamagedSet);
    // A group record needs 66 bytes: with exactly that many left it can be read, and with one
    // fewer it can't.
    EXPECT_NO_THROW(read_file_group(set_.descriptor, size - 66));
    EXPECT_THROW(read_component(set_.descriptor, size - 148), DamagedSet);
    EXPECT_THROW(read_setup_type(set_.descriptor, size - 19), DamagedSet);
    // Four times this index is 2 to the power of 32, so an offset worked out in 32 bits would wrap
    // to 0 and seem to lie inside the table.
    EXPECT_THROW(setup_type_offset(set_, 0x40000000u), DamagedSet);
}

TEST_F(Records, WritingAGroupChangesOnlyTheBytesOfChangedFields) {
    const std::vector<std::uint8_t> before = set_.descriptor;
    FileGroup g = file_group_at(set_, 1);
    g.expanded_total = 0x1122334455667788ull;
    g.compressed_total = 0x99AABBCCDDEEFF00ull;
    g.first_file = 0x01020304;
    g.last_file = 0x05060708;
    // The record carries its own offset, so the writer knows where to put it without a position in
    // the sorted list.
    write_file_group(set_.descriptor, g);
    const std::uint32_t at = g.record_offset;
    for (std::size_t i = 0; i < before.size(); ++i) {
        // Two eight-byte totals lie at 4 to 19 and two four-byte indices at 22 to 29 of the
        // record; the bytes at 20 and 21 between them, and the name offset, have to stay.
        const bool field = (i >= at + 4 && i < at + 20) || (i >= at + 22 && i < at + 30);
        if (!field) {
            EXPECT_EQ(set_.descriptor[i], before[i]) << i;
        }
    }
    // Read again from the descriptor, because the local copy would hold the new values even if
    // nothing had been written.
    const FileGroup back = file_group_at(set_, 1);
    EXPECT_EQ(back.expanded_total, g.expanded_total);
    EXPECT_EQ(back.compressed_total, g.compressed_total);
    EXPECT_EQ(back.first_file, g.first_file);
    EXPECT_EQ(back.last_file, g.last_file);
    EXPECT_EQ(catalogue_string(set_, back.name_offset), "Main");
}

}  // namespace
}  // namespace is6cab
