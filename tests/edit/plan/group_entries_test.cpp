// The entries of one add run taken all at once against the same run taken one entry at a
// time through the single-entry operations: the catalogue and every volume block the edit
// holds must come out the same, also when a file at the top of the set that ran on into the
// next volume is replaced part-way (the walk over the volumes then ends sooner) and when a
// damaged index would wrap around.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "builder/cab_builder.hpp"
#include "cabset/bytes.hpp"
#include "cabset/catalogue_support.hpp"
#include "cabset/file_table_edits.hpp"
#include "cabset/records.hpp"
#include "edit/plan/new_entry.hpp"
#include "edit/plan/remove.hpp"
#include "edit/plan/store.hpp"
#include "edit/plan/volume_indices.hpp"
#include "support/temp_dir.hpp"

namespace is6cab::testing {
namespace {

using Files = std::vector<GroupEntries::NamedFile>;

// The volume choice as a scan of the table finds it.
std::uint32_t scanned_first_volume(const CabinetSet& set, std::uint32_t index) {
    const std::optional<FileGroup> group = group_of_file(set, index);
    if (!group || group->first_file > group->last_file) return 1;
    const std::uint64_t end = std::min<std::uint64_t>(set.files.size(), group->last_file + 1ull);
    std::uint32_t highest = 1;
    for (std::uint64_t i = group->first_file; i < end; ++i)
        highest = std::max<std::uint32_t>(highest, set.files[i].volume);
    return highest > 1 ? highest_volume(set) : 1;
}

// The entry's data goes to its volume as the store chooses it (no bytes are written).
void place(EditTransaction& edit, std::uint32_t index, std::uint32_t number) {
    while (edit.volume(number).block().common.last_file_continues()) ++number;
    edit.volume(number).block().volume.last_file_index = index;
    edit.set().files[index].volume = static_cast<std::uint16_t>(number);
}

void fill(CabinetSet& set, std::uint32_t index, const GroupEntries::NamedFile& file) {
    FileDescriptor& entry = set.files[index];
    entry.name = file.name;
    entry.directory_index = file.directory_index;
    entry.flags = FILE_COMPRESSED;
    // No bytes are stored: the old data, removed, must not count as the entry's.
    entry.data_offset = entry.compressed_size = entry.expanded_size = 0;
}

void one_at_a_time(EditTransaction& edit, std::size_t group, const Files& files) {
    CabinetSet& set = edit.set();
    LinkReferrers links(set);
    for (const auto& file : files) {
        const FileGroup range = file_group_at(set, group);
        std::uint32_t index = 0;
        if (auto same = find_file_in_group(set, range, file.name, file.directory_index)) {
            index = *same;
            remove_file_data(edit, links, index);
        } else if (auto vacant = take_vacant_entry(set, range)) {
            index = *vacant;
        } else {
            index = insert_entry_into_group(set, group);
            shift_volume_file_indices(edit, 1, index, IndexRelation::less_or_equal, 1);
        }
        fill(set, index, file);
        place(edit, index, scanned_first_volume(set, index));
    }
}

void all_at_once(EditTransaction& edit, std::size_t group, const Files& files) {
    CabinetSet& set = edit.set();
    VolumesInUse volumes(set);
    LinkReferrers links(set);
    GroupEntries entries(edit, volumes, group, files);
    for (std::size_t i = 0; i < files.size(); ++i) {
        const GroupEntries::Entry entry = entries.take(i);
        if (entry.same_name) remove_file_data(edit, volumes, links, entry.index);
        fill(set, entry.index, files[i]);
        choose_target_volume(edit, entry.index, volumes);
    }
}

struct Outcome {
    std::vector<FileDescriptorBytes> entries;
    std::vector<std::string> names;
    std::vector<std::uint8_t> descriptor;
    std::vector<HeaderBlockBytes> blocks;
    std::vector<std::uint64_t> lengths;
    std::string failure;  // what ended the run early, if anything
    bool operator==(const Outcome&) const = default;
};

Outcome run(const SetSpec& desc, std::size_t group, const Files& files,
            const std::function<void(EditTransaction&, std::size_t, const Files&)>& add) {
    TempDir dir;
    const BuiltSet built = write_set(desc, dir.path());
    CabinetSet set = open_set(built.header, OpenMode::read_write);
    EditTransaction edit(set);
    Outcome outcome;
    try {
        add(edit, group, files);
    } catch (const DamagedSet& damage) {
        outcome.failure = damage.what();
    }
    for (const FileDescriptor& file : set.files) {
        outcome.entries.push_back(write_file_descriptor(file));
        outcome.names.push_back(file.name);
    }
    outcome.descriptor = set.descriptor;
    for (std::uint32_t number = 1; number <= built.volumes.size(); ++number) {
        outcome.blocks.push_back(write_header_block(edit.volume(number).block()));
        outcome.lengths.push_back(edit.volume(number).length());
    }
    edit.roll_back();
    return outcome;
}

// Main 0..2 (a vacant entry; big.bin, the highest entry's file, runs from volume 3 into 4),
// Rest 3..5 (a chain of two whose head lies in volume 2), Wide 0..5 around both, Empty
// behind them.
SetSpec top_runs_on() {
    SetSpec set;
    set.directories = {"", "sub"};
    auto file = [](std::string name, std::uint16_t volume) {
        return FileSpec{.name = std::move(name),
                        .data = pseudo_random_bytes(600, volume),
                        .storage = Storage::plain,
                        .volume = volume};
    };
    set.files = {
        file("a.txt", 1),    {.name = "gone", .volume = 1, .vacant = true}, file("big.bin", 3),
        file("head.txt", 2), {.name = "link.txt", .shares_data_of = 3},     file("c.txt", 3)};
    set.files[2].split = {200};
    set.groups = {{.name = "Main", .first_file = 0, .last_file = 2},
                  {.name = "Wide", .first_file = 0, .last_file = 5},
                  {.name = "Rest", .first_file = 3, .last_file = 5},
                  {.name = "Empty", .first_file = 6, .last_file = 5}};
    set.min_volumes = 4;
    return set;
}

TEST(GroupEntries, AllAtOnceLeavesWhatOneAtATimeLeaves) {
    const Files main_files = {{0, "n1"},      {0, "N2"}, {0, "A.TXT"}, {0, "n3"},
                              {0, "BIG.BIN"}, {1, "n4"}, {0, "N1"},    {1, "n5"}};
    SetSpec wrapping = top_runs_on();
    wrapping.files[5].raw.link_next = 0xFFFFFFF0u;  // damage: a link that would wrap
    SetSpec in_volume_one = top_runs_on();
    for (FileSpec& file : in_volume_one.files) file.split.clear(), file.volume = 1;
    struct Case {
        const char* name;
        SetSpec set;
        std::size_t group;  // position in the sorted groups
        Files files;
    };
    const std::vector<Case> cases = {
        {"a full group with a vacant entry, names again, the top file replaced", top_runs_on(), 0,
         main_files},
        {"the group around the others", top_runs_on(), 1, main_files},
        {"behind a chain",
         top_runs_on(),
         2,
         {{0, "head.txt"}, {0, "x"}, {1, "y"}, {0, "LINK.TXT"}}},
        {"an empty group at the end of the table",
         top_runs_on(),
         3,
         {{0, "x"}, {0, "y"}, {0, "X"}}},
        {"a link that would wrap around", wrapping, 0, main_files},
        {"every file in volume 1", in_volume_one, 0, main_files},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome expected = run(c.set, c.group, c.files, one_at_a_time);
        const Outcome got = run(c.set, c.group, c.files, all_at_once);
        EXPECT_EQ(got.failure, expected.failure);
        EXPECT_EQ(got.names, expected.names);
        EXPECT_TRUE(got.entries == expected.entries);
        EXPECT_TRUE(got.descriptor == expected.descriptor);
        EXPECT_TRUE(got.blocks == expected.blocks);
        EXPECT_EQ(got.lengths, expected.lengths);
    }
}

}  // namespace
}  // namespace is6cab::testing
