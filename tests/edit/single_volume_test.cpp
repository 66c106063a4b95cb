// The s command end to end: the data of every file from volume 2's last one on moves behind
// volume 2's data, volumes 3 and up go, and every file reads back as it was built.

#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>

#include "edit/edit_support.hpp"

namespace is6cab::testing {
namespace {

const std::string CONVERTED = "Successfully converted to single volume.\n";

FileSpec plain(std::string name, Bytes data, std::uint16_t volume,
               std::vector<std::uint64_t> split = {}) {
    return {.name = std::move(name),
            .data = std::move(data),
            .storage = Storage::plain,
            .volume = volume,
            .split = std::move(split)};
}

FileSpec text(std::string name, int lines, std::uint16_t volume) {
    return {.name = std::move(name), .data = text_lines(name, lines), .volume = volume};
}

GroupSpec group(std::string name, std::uint32_t first, std::uint32_t last) {
    return {.name = std::move(name), .first_file = first, .last_file = last};
}

// big.bin starts behind setup.txt at the end of volume 2 and runs through volume 3 into
// volume 4, where after.txt follows it; last.txt lies in volume 5.
SetSpec runs_through_volumes() {
    SetSpec set;
    set.directories = {"", "engine"};
    set.files = {{.name = "engine.dll", .directory = 1, .data = text_lines("engine", 90)},
                 text("setup.txt", 30, 2),
                 plain("big.bin", pseudo_random_bytes(9000, 1), 2, {3000, 2500}),
                 text("after.txt", 40, 4),
                 {.name = "last.txt",
                  .data = text_lines("last", 20),
                  .storage = Storage::scrambled,
                  .volume = 5}};
    set.groups = {group("Engine", 0, 0), group("Main", 1, 4)};
    return set;
}

// Volume 2's last file, b.bin, lies whole in volume 2: it is copied once more behind it.
SetSpec last_file_whole_in_volume_2() {
    SetSpec set;
    set.files = {text("engine.dll", 50, 1), text("a.txt", 20, 2),
                 plain("b.bin", pseudo_random_bytes(4000, 2), 2), text("c.txt", 30, 3),
                 plain("d.bin", pseudo_random_bytes(3000, 3), 3)};
    set.groups = {group("Engine", 0, 0), group("Main", 1, 4)};
    return set;
}

// A vacant entry, an entry without stored data and an empty file among the moved ones;
// a vacant entry ends the table.
SetSpec vacant_and_without_data() {
    SetSpec set;
    set.files = {
        text("engine.dll", 50, 1),
        text("a.txt", 20, 2),
        {.name = "gone.txt", .volume = 3, .vacant = true},
        plain("b.bin", pseudo_random_bytes(2000, 4), 3),
        {.name = "never.txt", .data = text_bytes("never stored"), .volume = 3, .no_data = true},
        plain("empty.txt", {}, 3),
        text("c.txt", 25, 3),
        text("d.txt", 25, 4),
        text("e.txt", 25, 5),
        {.name = "end.txt", .volume = 5, .vacant = true}};
    set.groups = {group("Engine", 0, 0), group("Main", 1, 9)};
    return set;
}

// link.txt shares the data of head.txt, which comes later in the table; tail.txt shares
// link.txt's.
SetSpec chain_head_later() {
    SetSpec set;
    set.files = {text("engine.dll", 50, 1),
                 text("a.txt", 20, 2),
                 {.name = "link.txt", .shares_data_of = 4},
                 text("b.txt", 30, 3),
                 text("head.txt", 60, 3),
                 {.name = "tail.txt", .shares_data_of = 2},
                 text("c.txt", 10, 4)};
    set.groups = {group("Engine", 0, 0), group("Main", 1, 6)};
    return set;
}

// big.bin begins at the end of volume 1 and continues into volume 2 (through it, into
// volume 3, when `through`); c.txt lies in volume 3.
SetSpec continued_from_volume_1(bool through) {
    SetSpec set;
    std::vector<std::uint64_t> split{4000};
    if (through) split.push_back(2500);
    set.files = {text("engine.dll", 50, 1),
                 plain("big.bin", pseudo_random_bytes(9000, 5), 1, split), text("c.txt", 30, 3)};
    set.groups = {group("Engine", 0, 0), group("Main", 1, 2)};
    return set;
}

std::uint64_t size_of(const EditRun& run, std::size_t volume) {
    return run.files_before.at(run.built.volumes.at(volume).string()).size();
}

// What every conversion leaves: volumes 1 and 2 only, volume 1 as it was, the entries before
// volume 2's former last file as they were, every later one in volume 2 without the split
// bit, and volume 2's block naming the last file of the table, with nothing running on.
void expect_converted(const EditRun& run, const ReadBackSet& after, std::uint32_t first_moved) {
    ASSERT_EQ(after.volumes.size(), 2u);
    for (std::size_t v = 2; v < run.built.volumes.size(); ++v)
        EXPECT_FALSE(std::filesystem::exists(run.built.volumes[v])) << run.built.volumes[v];
    EXPECT_TRUE(volume_unchanged(run, 0));
    for (std::uint32_t i = 0; i < after.files.size(); ++i) {
        Entry entry = after.files[i].entry, before = run.before.entries[i];
        entry.name_offset = before.name_offset = 0;
        if (i < first_moved) {
            EXPECT_EQ(entry, before) << "file " << i;
            continue;
        }
        EXPECT_EQ(entry.volume, 2) << "file " << i;
        EXPECT_EQ(entry.flags & FLAG_SPLIT, 0) << "file " << i;
    }
    const Block& block = after.volumes[1];
    EXPECT_EQ(block.last_file_index, after.files.size() - 1);
    EXPECT_EQ(block.volume_info & LAST_FILE_CONTINUES, 0u);
    EXPECT_EQ(block.last_file_offset, 0u);
    EXPECT_EQ(block.last_file_size_expanded, 0u);
    EXPECT_EQ(block.last_file_size_compressed, 0u);
}

struct ConversionCase {
    std::string name;
    std::function<SetSpec()> set;
    std::vector<std::vector<std::string>> before;  // commands run on the set first
    EditExpectation expected;
    // Checks of its own, given the run and the set read back.
    std::function<void(const EditRun&, const ReadBackSet&)> check;
};

TEST(SingleVolume, EveryFileReadsBackAsBuilt) {
    const std::vector<ConversionCase> cases = {
        {"a file from the end of volume 2 through volumes 3 and 4 becomes contiguous",
         runs_through_volumes,
         {},
         {.converted = true},
         [](const EditRun& run, const ReadBackSet& after) {
             // big.bin stays where it began; the rest of its data and the later files follow
             // in table order, with no byte between them.
             EXPECT_EQ(after.files[2].entry.data_offset, run.before.entries[2].data_offset);
             EXPECT_EQ(after.files[3].entry.data_offset, size_of(run, 1) + 6000);
             EXPECT_EQ(after.volume_sizes[1],
                       after.files[4].entry.data_offset + after.files[4].entry.compressed_size);
         }},
        {"volume 2's last file lies whole in volume 2",
         last_file_whole_in_volume_2,
         {},
         {.compact = false, .converted = true},
         [](const EditRun& run, const ReadBackSet& after) {
             EXPECT_EQ(after.files[2].entry.data_offset, size_of(run, 1));
             EXPECT_EQ(after.files[1].entry.data_offset, run.before.entries[1].data_offset);
         }},
        {"vacant entries, entries without data, a volume whose last file was deleted and a "
         "volume whose every file was deleted",
         vacant_and_without_data,
         {{"d", "-o", "data1.hdr", "c.txt"}, {"d", "-o", "data1.hdr", "e.txt"}},
         {.deleted = {6, 8}, .compact = false, .converted = true},
         [](const EditRun& run, const ReadBackSet& after) {
             // a.txt is copied behind volume 2's data, then b.bin; an empty file points at
             // the end of the data before it, as does d.txt's data; entries without stored
             // data, vacant ones included, still have none.
             const std::uint64_t end = size_of(run, 1) + run.before.entries[1].compressed_size;
             EXPECT_EQ(after.files[3].entry.data_offset, end);
             EXPECT_EQ(after.files[5].entry.data_offset, end + 2000);
             EXPECT_EQ(after.files[7].entry.data_offset, end + 2000);
             for (std::uint32_t i : {2, 4, 6, 8, 9})
                 EXPECT_EQ(after.files[i].entry.data_offset, 0u) << "file " << i;
         }},
        {"a chain whose head comes later in the table",
         chain_head_later,
         {},
         {.compact = false, .converted = true},
         [](const EditRun&, const ReadBackSet& after) {
             const std::uint64_t head = after.files[4].entry.data_offset;
             EXPECT_EQ(after.files[2].entry.data_offset, head);
             EXPECT_EQ(after.files[5].entry.data_offset, head);
         }},
        {"a file continued from volume 1 into volume 2",
         [] { return continued_from_volume_1(false); },
         {},
         {.compact = false, .converted = true},
         [](const EditRun& run, const ReadBackSet& after) {
             EXPECT_EQ(after.files[1].entry.data_offset, size_of(run, 1));
             const Block& block = after.volumes[1];
             EXPECT_EQ(block.volume_info & FIRST_FILE_CONTINUED, 0u);
             EXPECT_EQ(block.first_file_offset, 0u);
             EXPECT_EQ(block.first_file_size_expanded, 0u);
             EXPECT_EQ(block.first_file_size_compressed, 0u);
         }},
        {"a file continued from volume 1 through volume 2 into volume 3",
         [] { return continued_from_volume_1(true); },
         {},
         {.compact = false, .converted = true},
         [](const EditRun& run, const ReadBackSet& after) {
             EXPECT_EQ(after.files[1].entry.data_offset, size_of(run, 1));
             EXPECT_EQ(after.volumes[1].volume_info & FIRST_FILE_CONTINUED, 0u);
         }},
    };
    for (const ConversionCase& c : cases) {
        for (const bool quiet : {false, true}) {
            SCOPED_TRACE(c.name + (quiet ? " with -o" : ""));
            TempDir dir;
            const SetSpec desc = c.set();
            EditRun run = build_and_edit(desc, dir.path(), {"l", "-o", "data1.hdr"});
            for (const auto& words : c.before) ASSERT_EQ(run_tool(words, dir.path()).exit_code, 0);
            const std::uint32_t first_moved = read_back_set(dir.path()).volumes[1].last_file_index;
            run.files_before = set_snapshot(run.built);
            run.result = run_tool(quiet ? std::vector<std::string>{"s", "-o", "data1.hdr"}
                                        : std::vector<std::string>{"s", "data1.hdr"},
                                  dir.path());
            EXPECT_EQ(run.result.exit_code, 0);
            EXPECT_EQ(run.result.out, "");
            EXPECT_EQ(run.result.err, quiet ? BANNER_QUIET : BANNER + CONVERTED);
            const ReadBackSet after = expect_round_trip(run, c.expected);
            if (HasFailure()) return;
            expect_converted(run, after, first_moved);
            c.check(run, after);
            if (HasFailure()) return;
        }
    }
}

// engine.dll in volume 1; readme.txt, notes.txt (group Docs) and setup.txt in volume 2, then
// big.bin from the end of volume 2 into volume 3, and one file in each volume from 3 to `top`.
SetSpec multi_disk_set(std::uint16_t top) {
    SetSpec set;
    set.files = {text("engine.dll", 40, 1), text("readme.txt", 30, 2), text("notes.txt", 20, 2),
                 text("setup.txt", 25, 2),
                 plain("big.bin", pseudo_random_bytes(5000, 11), 2, {2000})};
    for (std::uint16_t v = 3; v <= top; ++v)
        set.files.push_back(text("disk" + std::to_string(v) + ".txt", 20 + v, v));
    const auto last = static_cast<std::uint32_t>(set.files.size() - 1);
    set.groups = {group("Engine", 0, 0), group("Docs", 1, 2), group("Main", 3, last)};
    return set;
}

struct PatchCase {
    std::string name;
    std::vector<std::vector<std::string>> before;  // the patch, run before s
    // How the set reads back against the set as built, where the test's reader can say.
    std::optional<EditExpectation> expected;
    // Run after s: it must find every volume it needs (the entry it edits named a later one).
    std::vector<std::string> after{};
};

// A patch stores new data at the end of the highest volume, also for a file before volume 2's
// last one; s then moves that data into volume 2 too, and an entry left without data names
// no volume that s deleted.
TEST(SingleVolume, AfterAPatchOfAMultiDiskSet) {
    const Bytes patched = text_lines("patched readme", 45), added = text_lines("added", 35),
                again = text_lines("again", 15);
    const std::vector<PatchCase> cases = {
        {"r of a file of volume 2",
         {{"r", "-o", "data1.hdr", "readme.txt", "in/readme.txt"}},
         EditExpectation{.replaced = {{1, patched}}}},
        {"r of volume 2's last file, which ran on into volume 3",
         {{"r", "-o", "data1.hdr", "big.bin", "in/readme.txt"}},
         EditExpectation{.replaced = {{4, patched}}}},
        {"a of a new file behind a group before volume 2's last file",
         {{"a", "-o", "-gDocs", "data1.hdr", "in/added.txt"}},
         EditExpectation{.added = {{3, {"added.txt", "", added, FLAG_COMPRESSED}}},
                         .inserted = {3}}},
        {"r, then z of the same file",
         {{"r", "-o", "data1.hdr", "readme.txt", "in/readme.txt"},
          {"z", "-o", "data1.hdr", "readme.txt"}},
         EditExpectation{.zeroed = {1}},
         {"r", "-o", "data1.hdr", "readme.txt", "in/again.txt"}},
        {"r, then d of the same file",
         {{"r", "-o", "data1.hdr", "readme.txt", "in/readme.txt"},
          {"d", "-o", "data1.hdr", "readme.txt"}},
         EditExpectation{.deleted = {1}},
         {"a", "-o", "-gDocs", "data1.hdr", "in/again.txt"}},
        {"a of a new file, then d of it",
         {{"a", "-o", "-gDocs", "data1.hdr", "in/added.txt"},
          {"d", "-o", "data1.hdr", "added.txt"}},
         std::nullopt,
         {"a", "-o", "-gDocs", "data1.hdr", "in/again.txt"}},
    };
    for (const std::uint16_t top : {3, 4, 5}) {
        for (const PatchCase& c : cases) {
            SCOPED_TRACE(c.name + " on " + std::to_string(top) + " volumes");
            TempDir dir;
            put_dated_files(dir / "in",
                            {{"readme.txt", patched}, {"added.txt", added}, {"again.txt", again}});
            EditRun run = build_and_edit(multi_disk_set(top), dir.path(), {"l", "-o", "data1.hdr"});
            for (const auto& words : c.before) {
                const ToolResult patch = run_tool(words, dir.path());
                ASSERT_EQ(patch.exit_code, 0) << patch.err;
            }
            const ToolResult x_before =
                run_tool({"x", "-o", "data1.hdr", "*", "before/"}, dir.path());
            ASSERT_EQ(x_before.exit_code, 0) << x_before.err;
            run.result = run_tool({"s", "data1.hdr"}, dir.path());
            EXPECT_EQ(run.result.exit_code, 0);
            EXPECT_EQ(run.result.err, BANNER + CONVERTED);
            EXPECT_EQ(run.result.out, "");
            EXPECT_EQ(files_in(dir.path()).size(), 3u) << "data1.hdr, data1.cab, data2.cab";
            const ToolResult x_after =
                run_tool({"x", "-o", "data1.hdr", "*", "after/"}, dir.path());
            EXPECT_EQ(x_after.exit_code, 0) << x_after.err;
            std::string expected_lines = x_before.out;
            for (std::size_t at = 0;
                 (at = expected_lines.find("before/", at)) != std::string::npos;)
                expected_lines.replace(at, 7, "after/");
            EXPECT_EQ(x_after.out, expected_lines);
            EXPECT_EQ(files_in(dir / "after"), files_in(dir / "before"));
            for (std::size_t v = 2; v < run.built.volumes.size(); ++v)
                EXPECT_FALSE(std::filesystem::exists(run.built.volumes[v]));
            const ToolResult check = run_tool({"i", "-o", "data1.hdr"}, dir.path());
            EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
            if (c.expected) {
                EditExpectation expected = *c.expected;
                expected.compact = false;
                expected.converted = true;
                expect_round_trip(run, expected);
            }
            const ReadBackSet after = read_back_set(dir.path());
            for (std::uint32_t i = 0; i < after.files.size(); ++i)
                EXPECT_LE(after.files[i].entry.volume, 2) << "file " << i;
            if (HasFailure()) return;
            if (c.after.empty()) continue;
            const ToolResult next = run_tool(c.after, dir.path());
            EXPECT_EQ(next.exit_code, 0) << next.err;
            EXPECT_EQ(next.err, BANNER_QUIET);
            const ToolResult x = run_tool({"x", "-o", "data1.hdr", "*", "out/"}, dir.path());
            EXPECT_EQ(x.exit_code, 0) << x.err;
            EXPECT_TRUE(read_file_bytes(dir / (c.after[0] == "r" ? "out/readme.txt"
                                                                 : "out/again.txt")) == again);
            if (HasFailure()) return;
        }
    }
}

// A set whose data lies in volumes 1 and 2 only: nothing changes, not even a file's time.
TEST(SingleVolume, AlreadySingleVolumeChangesNothing) {
    SetSpec set = last_file_whole_in_volume_2();
    set.files.resize(3);
    set.groups[1].last_file = 2;
    for (const bool quiet : {false, true}) {
        SCOPED_TRACE(quiet);
        TempDir dir;
        const BuiltSet built = write_set(set, dir.path());
        // In whole seconds, which every system keeps (the C runtime on Windows reads no finer).
        const std::filesystem::file_time_type old_time = std::chrono::floor<std::chrono::seconds>(
            std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 400));
        std::vector<std::filesystem::path> files = built.volumes;
        files.push_back(built.header);
        for (const auto& path : files) std::filesystem::last_write_time(path, old_time);
        const auto before = set_snapshot(built);

        const ToolResult result = run_tool(quiet ? std::vector<std::string>{"s", "-o", "data2.cab"}
                                                 : std::vector<std::string>{"s", "data1.hdr"},
                                           dir.path());
        const std::string message =
            "Already a single-volume cab (data1.cab contains only engine files)\n";
        EXPECT_EQ(result.exit_code, 11);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, (quiet ? BANNER_QUIET : BANNER) + message);
        EXPECT_EQ(set_snapshot(built), before);
        for (const auto& path : files)
            EXPECT_EQ(std::filesystem::last_write_time(path), old_time) << path;
    }
}

// A volume that the system refuses to delete after the new catalogue is in place leaves the
// conversion standing, with its journal, for the next command to finish; the run succeeds
// with one warning. The refusal is made by strace for the volume's path alone, so that the
// set's directory stays writable for the edit's own files, whoever runs the test.
TEST(SingleVolume, AVolumeThatCannotBeDeletedIsLeftForTheNextCommand) {
    const std::string strace = usable_strace();
    if (strace.empty()) GTEST_SKIP() << "strace cannot trace here (scripts/setup.sh installs it)";
    TempDir dir;
    SetSpec set = last_file_whole_in_volume_2();
    EditRun run = build_and_edit(set, dir.path(), {"l", "-o", "data1.hdr"});
    // Named by whole paths, so that strace matches the tool's call as it stands.
    const std::filesystem::path header = std::filesystem::canonical(run.built.header);
    const std::string volume_3 = std::filesystem::canonical(run.built.volumes[2]).string();
    run.result = run_program(
        strace,
        tool_under_strace({"-o", "/dev/null", "-f", "-P", volume_3, "-e", "trace=unlink,unlinkat",
                           "-e", "inject=unlink,unlinkat:error=EACCES"},
                          {"s", header.string()}),
        dir.path());

    EXPECT_EQ(run.result.exit_code, 0);
    EXPECT_EQ(run.result.err, BANNER + "WARNING: the edit of " + header.string() +
                                  " is in place; the next command on the set finishes it (error "
                                  "code " +
                                  std::to_string(EACCES) + ")\n" + CONVERTED);
    EXPECT_EQ(read_file_bytes(run.built.volumes[2]),
              run.files_before.at(run.built.volumes[2].string()));
    EXPECT_TRUE(std::filesystem::exists(header.string() + "-journal"));
    const ToolResult next = run_tool({"l", "-o", "data1.hdr"}, dir.path());
    EXPECT_EQ(next.exit_code, 0);
    EXPECT_EQ(next.err, BANNER_QUIET + "Recovered an interrupted edit of data1.hdr (completed)\n");
    EXPECT_FALSE(std::filesystem::exists(run.built.volumes[2]));
    const ReadBackSet after = expect_round_trip(run, {.compact = false, .converted = true});
    expect_converted(run, after, 2);
}

// big.bin starts at the end of volume 2, runs through volume 3 into volume 4, where c.bin
// follows it; d.bin lies in volume 5.
SetSpec for_damage() {
    SetSpec set;
    set.files = {text("engine.dll", 20, 1), text("a.txt", 20, 2),
                 plain("big.bin", pseudo_random_bytes(6000, 8), 2, {2000, 1500}),
                 plain("c.bin", pseudo_random_bytes(1000, 9), 4),
                 plain("d.bin", pseudo_random_bytes(1000, 10), 5)};
    return set;
}

constexpr std::size_t EXPANDED_SIZE = 2, COMPRESSED_SIZE = 10, DATA_OFFSET = 18, LINK_PREVIOUS = 76,
                      LINK_FLAGS = 84, VOLUME = 85;
constexpr std::size_t VOLUME_INFO = 8, LAST_FILE_INDEX = 32, FIRST_FILE_SIZE = 52,
                      LAST_FILE_SIZE = 76;

struct DamageCase {
    std::string name;
    std::function<void(SetSpec&)> describe;
    std::function<void(SetImages&)> damage;
};

// for_damage() with the case's changes, written to `dir`.
BuiltSet write_damaged(const DamageCase& c, const std::filesystem::path& dir) {
    SetSpec desc = for_damage();
    c.describe(desc);
    SetImages images = build_set(desc);
    c.damage(images);
    return write_images(images, dir);
}

void entry_u64(SetImages& images, std::uint32_t file, std::size_t field, std::uint64_t value) {
    put_u64(images.header, images.layout.files[file].entry + field, value);
}

// Volume blocks that disagree with the descriptors, pieces outside their volumes, broken
// links: the catch-all, before any file of the set changes, never data from the wrong place.
TEST(SingleVolume, ADamagedSetEndsWithTheCatchAllBeforeAnyByteMoves) {
    const auto none = [](SetSpec&) {};
    const std::vector<DamageCase> cases = {
        {"a continued piece past the end of its volume", none,
         [](SetImages& s) { put_u64(s.volumes[2], FIRST_FILE_SIZE, 1ull << 40); }},
        {"data that runs on into a volume that does not continue it", none,
         [](SetImages& s) { put_u32(s.volumes[3], VOLUME_INFO, 0); }},
        {"data past the end of its volume", none,
         [](SetImages& s) { entry_u64(s, 3, DATA_OFFSET, 1ull << 33); }},
        {"data inside the volume's block", none,
         [](SetImages& s) { entry_u64(s, 4, DATA_OFFSET, 10); }},
        {"volume 2's last file beyond the file table", none,
         [](SetImages& s) { put_u32(s.volumes[1], LAST_FILE_INDEX, 1000); }},
        {"data in volume 0", none,
         [](SetImages& s) { put_u16(s.header, s.layout.files[4].entry + VOLUME, 0); }},
        {"a link chain that loops", none,
         [](SetImages& s) {
             put_u8(s.header, s.layout.files[3].entry + LINK_FLAGS, LINK_HAS_PREVIOUS);
             put_u32(s.header, s.layout.files[3].entry + LINK_PREVIOUS, 3);
         }},
        {"data that ends before its stored size", none,
         [](SetImages& s) { entry_u64(s, 2, COMPRESSED_SIZE, 6100); }},
        // Extraction reads such a file on into volume 3, which the conversion deletes.
        {"a file before volume 2's last file whose pieces hold less than its stored size",
         [](SetSpec& s) {
             s.files[0] = plain("engine.dll", pseudo_random_bytes(3000, 1), 1, {1000});
         },
         [](SetImages& s) { entry_u64(s, 0, COMPRESSED_SIZE, 3100); }},
        {"a file continued from a volume before its own", none,
         [](SetImages& s) { put_u16(s.header, s.layout.files[2].entry + VOLUME, 3); }},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const BuiltSet built = write_damaged(c, dir.path());
        const auto before = set_snapshot(built);
        const ToolResult result = run_tool({"s", "data1.hdr"}, dir.path());
        EXPECT_EQ(result.exit_code, 27);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, BANNER + CATCH_ALL);
        EXPECT_EQ(set_snapshot(built), before);
    }
}

// Volume blocks that do not name the files in table order (as a patch leaves them, storing
// at the end of the highest volume) and entries that name another volume than the one their
// data was written to: each file's data moves as extraction reads it, so that every file
// extracts exactly as before, warnings and all.
TEST(SingleVolume, VolumesOutOfTableOrderMoveAsExtractionReadsThem) {
    const auto none = [](SetSpec&) {};
    const auto as_built = [](SetImages&) {};
    const std::vector<DamageCase> cases = {
        {"two files that name each other's volume",
         [](SetSpec& s) {
             s.files[3].volume = 5;
             s.files[4].volume = 4;
         },
         as_built},
        {"a volume whose block names an earlier last file than one it holds", none,
         [](SetImages& s) { put_u32(s.volumes[3], LAST_FILE_INDEX, 2); }},
        {"a file before volume 2's last file that names volume 3, where other data lies", none,
         [](SetImages& s) { put_u16(s.header, s.layout.files[1].entry + VOLUME, 3); }},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_damaged(c, dir.path());
        const ToolResult before = run_tool({"x", "-o", "data1.hdr", "*", "out/"}, dir.path());
        const DirectoryFiles extracted = files_in(dir / "out");
        std::filesystem::remove_all(dir / "out");
        const ToolResult result = run_tool({"s", "-o", "data1.hdr"}, dir.path());
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_EQ(result.err, BANNER_QUIET);
        EXPECT_EQ(files_in(dir.path()).size(), 3u) << "data1.hdr, data1.cab, data2.cab";
        const ToolResult after = run_tool({"x", "-o", "data1.hdr", "*", "out/"}, dir.path());
        EXPECT_EQ(after.exit_code, before.exit_code);
        EXPECT_EQ(after.out, before.out);
        EXPECT_EQ(after.err, before.err);
        EXPECT_EQ(files_in(dir / "out"), extracted);
    }
}

// Every volume the data comes from is opened before anything is written.
TEST(SingleVolume, AMissingVolumeStopsBeforeAnyByteMoves) {
    TempDir dir;
    const BuiltSet built = write_set(for_damage(), dir.path());
    std::filesystem::remove(built.volumes[3]);
    const auto before = set_snapshot(BuiltSet{
        built.header, {built.volumes[0], built.volumes[1], built.volumes[2], built.volumes[4]}});
    const ToolResult result = run_tool({"s", "-o", "data1.hdr"}, dir.path());
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.err, BANNER_QUIET + "\nCould not open data4.cab\n");
    EXPECT_EQ(set_snapshot(BuiltSet{
                  built.header,
                  {built.volumes[0], built.volumes[1], built.volumes[2], built.volumes[4]}}),
              before);
}

// Offsets and sizes past 2 and 4 GiB, without writing gigabytes: big.bin's first piece in
// volume 2 begins with a hole (a sparse file), so that volume 2 ends just short of `end`;
// its last 2000 bytes come from volume 3 and cross that mark, and after.bin lands behind it.
TEST(SingleVolume, DataPastTwoAndFourGigabytes) {
    for (const std::uint64_t end : {(1ull << 31) - 1000, (1ull << 32) - 1000}) {
        SCOPED_TRACE(end);
        TempDir dir;
        SetSpec set;
        const Bytes big = pseudo_random_bytes(3000, 6), after_bin = pseudo_random_bytes(5000, 7);
        set.files = {text("engine.dll", 20, 1), plain("big.bin", big, 2, {1000}),
                     plain("after.bin", after_bin, 3)};
        SetImages images = build_set(set);
        const std::uint64_t hole = end - BLOCK_SIZE - 1000;
        const std::size_t entry = images.layout.files[1].entry;
        put_u64(images.header, entry + EXPANDED_SIZE, hole + 3000);
        put_u64(images.header, entry + COMPRESSED_SIZE, hole + 3000);
        put_u64(images.volumes[1], LAST_FILE_SIZE, hole + 1000);
        Bytes first_piece(big.begin(), big.begin() + 1000);
        images.volumes[1].resize(BLOCK_SIZE);
        const BuiltSet built = write_images(images, dir.path());
        {
            std::fstream volume(built.volumes[1], std::ios::in | std::ios::out | std::ios::binary);
            volume.seekp(static_cast<std::streamoff>(end - 1000));
            volume.write(reinterpret_cast<const char*>(first_piece.data()), 1000);
            ASSERT_TRUE(volume.flush());
        }
        ASSERT_EQ(std::filesystem::file_size(built.volumes[1]), end);

        const ToolResult result = run_tool({"s", "-o", "data1.hdr"}, dir.path());
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_EQ(result.err, BANNER_QUIET);
        EXPECT_FALSE(std::filesystem::exists(built.volumes[2]));

        const FileTable table = read_file_table(read_file_bytes(built.header));
        EXPECT_EQ(table.entries[1].data_offset, BLOCK_SIZE);
        EXPECT_EQ(table.entries[1].compressed_size, hole + 3000);
        EXPECT_EQ(table.entries[1].flags & FLAG_SPLIT, 0);
        EXPECT_EQ(table.entries[2].data_offset, end + 2000);
        EXPECT_EQ(table.entries[2].volume, 2);
        EXPECT_EQ(std::filesystem::file_size(built.volumes[1]), end + 2000 + 5000);

        // big.bin's data runs on without a gap; after.bin extracts from behind it.
        std::ifstream volume(built.volumes[1], std::ios::binary);
        Bytes tail(3000);
        volume.seekg(static_cast<std::streamoff>(end - 1000));
        volume.read(reinterpret_cast<char*>(tail.data()), 3000);
        EXPECT_TRUE(tail == big);
        const ToolResult x = run_tool({"x", "-o", "data1.hdr", "after.bin", "out/"}, dir.path());
        EXPECT_EQ(x.exit_code, 0) << x.err;
        EXPECT_TRUE(read_file_bytes(dir / "out/after.bin") == after_bin);
    }
}

}  // namespace
}  // namespace is6cab::testing
