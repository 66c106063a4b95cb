// Removing a file's stored data: the hole in its volume closes as the data behind moves
// down, offsets follow, link chains close over the removed member, and a file split over
// volumes leaves each of them. Every row edits through the tool and reads the set back.

#include <functional>

#include "edit/edit_support.hpp"

namespace is6cab::testing {
namespace {

// Each test builds an installer set from a SetSpec, runs the tool on it and compares the set read
// back with the tables and volumes as they were built. The builders describe the sets, and
// removal_cases pairs them with the tool's words, the expected outcome and a check of offsets,
// links and volume fields. One loop runs the rows, each in a directory of its own, and turns to a
// row's own check after the general round trip. The last test does its comparisons itself, because
// there a chain member's stored size changes along with the links. File and volume positions count
// from 0, so volumes[1] and volume_sizes[1] belong to volume 2.
FileSpec plain(std::string name, Bytes data, std::uint16_t volume = 1) {
    return {.name = std::move(name),
            .data = std::move(data),
            .storage = Storage::plain,
            .volume = volume};
}

// a.txt, b.bin, c.txt in volume 1 (compressed, plain, scrambled) and d.txt in volume 2.
SetSpec three_and_one() {
    SetSpec set;
    // Files name their directory by position in this list, so directory 1 puts a.txt in docs.
    set.directories = {"", "docs"};
    // The order here fixes the file indices 0 to 3 that the rows use in their expectations, in
    // words such as "0" and in the checks, so a file put in between shifts them all.
    set.files = {{.name = "a.txt", .directory = 1, .data = text_lines("a", 300)},
                 plain("b.bin", pseudo_random_bytes(5000, 1)),
                 {.name = "c.txt", .data = text_lines("c", 40), .storage = Storage::scrambled},
                 {.name = "d.txt", .data = text_lines("d", 50), .volume = 2}};
    set.groups = {{.name = "All", .first_file = 0, .last_file = 3}};
    return set;
}

// Stored bytes that no file's data covers: behind b.bin, or behind the last file.
SetSpec with_unreferenced_bytes(std::size_t after_file) {
    SetSpec set = three_and_one();
    // A reference, so that the raw overrides land in the set that is returned.
    FileSpec& f = set.files[after_file];
    // Works for plain and scrambled files only: a compressed file would get its expanded bytes as
    // stored data. The rows pass 1 (plain) and 2 (scrambled).
    Bytes stored = f.storage == Storage::scrambled ? scramble(f.data) : f.data;
    // Taken before the padding goes on, so the entry does not cover it: for b.bin the entry says
    // 5000 while 5020 bytes are stored.
    f.raw.compressed_size = stored.size();
    stored.insert(stored.end(), 20, 0xEE);
    f.raw.stored = stored;
    return set;
}

// A zero-size entry pointing past the end of volume 1, as a compaction that moved nothing
// can leave it.
SetSpec zero_size_past_the_end() {
    SetSpec set = three_and_one();
    FileSpec late = plain("late.txt", {});
    // Offset 1048576, far behind the few files of volume 1. The entry gets index 4 and so lies
    // outside the group, which ends at file 3.
    late.raw.data_offset = 1 << 20;
    set.files.push_back(late);
    return set;
}

// A small file, and behind it more data than one copy moves at a time.
SetSpec big_behind() {
    SetSpec set;
    // Removing small.bin moves 2621563 bytes down by only 300, so source and target overlap and
    // the copy has to run from front to back; otherwise it would overwrite bytes it has yet to
    // read.
    set.files = {plain("small.bin", pseudo_random_bytes(300, 7)),
                 plain("big.bin", pseudo_random_bytes((5u << 20) / 2 + 123, 8))};
    return set;
}

// A zero-size file whose data offset is the start of the file after it.
SetSpec zero_size_beside(bool sharer_is_last) {
    SetSpec set;
    set.files = {plain("a.bin", pseudo_random_bytes(700, 2)), plain("empty.txt", {}),
                 plain("sharer.bin", pseudo_random_bytes(900, 3))};
    // Without after.bin the set has files 0 to 2 and sharer.bin ends the volume; with it, files 0
    // to 3. The group's inclusive last_file is computed from the count for this reason.
    if (!sharer_is_last) set.files.push_back(plain("after.bin", pseudo_random_bytes(300, 4)));
    set.groups = {{.name = "All",
                   .first_file = 0,
                   .last_file = static_cast<std::uint32_t>(set.files.size() - 1)}};
    return set;
}

// A chain of three entries sharing one stored data (head 0, middle 1, tail 2), and one
// file of its own. With `split`, the head's data runs from volume 2 into volume 3.
SetSpec chain(bool split) {
    SetSpec set;
    FileSpec head{.name = "head.txt", .data = text_lines("shared", 400)};
    if (split) {
        head.volume = 2;
        // The cut is counted in stored bytes, so it comes from the compressed size and not from
        // the text's length. Half of it leaves data for both volumes.
        head.split = {zdata_compress(head.data).size() / 2};
    }
    // Each sharing member names the one before it, not the head: tail.txt points at 1, which
    // points at 0. own.txt lies in the volume where the shared data ends, so it shows whether its
    // neighbours in that volume survive an edit.
    set.files = {head,
                 {.name = "middle.txt", .shares_data_of = 0},
                 {.name = "tail.txt", .shares_data_of = 1},
                 {.name = "own.txt",
                  .data = text_lines("own", 30),
                  .volume = static_cast<std::uint16_t>(split ? 3 : 1)}};
    set.min_volumes = split ? 3 : 1;
    set.groups = {{.name = "All", .first_file = 0, .last_file = 3}};
    return set;
}

// split.bin starts at the end of volume 2 and runs on into volume 3 (and 4 with `through`),
// where after.txt follows it.
SetSpec split_file(bool through) {
    SetSpec set;
    const Bytes data = pseudo_random_bytes(30000, 5);
    FileSpec split = plain("split.bin", data, 2);
    // One cut makes two pieces, in volumes 2 and 3; two cuts make three, in volumes 2, 3 and 4.
    split.split =
        through ? std::vector<std::uint64_t>{10000, 12000} : std::vector<std::uint64_t>{10000};
    const std::uint16_t last = through ? 4 : 3;
    // before.txt keeps the first piece away from the start of volume 2. With `through`, the middle
    // piece is all the data volume 3 has, so removing split.bin must leave that volume with no
    // file data.
    set.files = {plain("one.bin", pseudo_random_bytes(100, 6)),
                 {.name = "before.txt", .data = text_lines("before", 20), .volume = 2},
                 split,
                 {.name = "after.txt", .data = text_lines("after", 20), .volume = last}};
    set.groups = {{.name = "All", .first_file = 0, .last_file = 3}};
    return set;
}

// One row of the table: `make` builds the set, `words` are the tool's arguments, run in the set's
// directory, and `expected` names the touched files by index for the general round trip. The first
// word has to agree with `expected`: d goes with deleted, z with zeroed, r with replaced.
struct RemovalCase {
    std::string name;
    // A function and not a finished set, so that the data is generated only when the row runs.
    std::function<SetSpec()> make;
    std::vector<std::string> words;
    EditExpectation expected;
    // Further checks, with the file table as built.
    std::function<void(const EditRun&, const ReadBackSet&)> check;
};

// Compares with the table from before the edit. The expectations do not stop the test, so each
// listed file that moved is reported with its index.
void expect_offsets_kept(const EditRun& run, const ReadBackSet& after,
                         std::initializer_list<std::uint32_t> files) {
    for (std::uint32_t i : files)
        EXPECT_EQ(after.files[i].entry.data_offset, run.before.entries[i].data_offset) << i;
}

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid.
const std::vector<RemovalCase>& removal_cases() {
    static const std::vector<RemovalCase> cases = {
        {"the last file of a volume",
         three_and_one,
         {"d", "data1.hdr", "c.txt"},
         {.deleted = {2}},
         [](const EditRun& run, const ReadBackSet& after) {
             // The volume is cut where the removed data began.
             EXPECT_EQ(after.volume_sizes[0], run.before.entries[2].data_offset);
             expect_offsets_kept(run, after, {0, 1, 3});
         }},
        {"a middle file: the data behind it moves down",
         three_and_one,
         {"d", "data1.hdr", "b.bin"},
         {.deleted = {1}},
         [](const EditRun& run, const ReadBackSet& after) {
             // c.txt moves down by the 5000 stored bytes of b.bin.
             EXPECT_EQ(after.files[2].entry.data_offset,
                       run.before.entries[2].data_offset - run.before.entries[1].compressed_size);
             expect_offsets_kept(run, after, {0, 3});
             // Position 1 is volume 2, which holds only d.txt and must not be touched.
             EXPECT_TRUE(volume_unchanged(run, 1));
         }},
        {"the first file of a volume, zeroed",
         three_and_one,
         {"z", "data1.hdr", "0"},
         {.zeroed = {0}},
         [](const EditRun& run, const ReadBackSet& after) {
             // The zeroed entry keeps its offset and the next file moves down to the same one, so
             // the two now share a start.
             EXPECT_EQ(after.files[0].entry.data_offset, run.before.entries[0].data_offset);
             EXPECT_EQ(after.files[1].entry.data_offset, run.before.entries[0].data_offset);
         }},
        {"more than one copy buffer moves down a short way",
         big_behind,
         {"d", "data1.hdr", "0"},
         {.deleted = {0}},
         [](const EditRun& run, const ReadBackSet& after) {
             // The first data of a volume starts at BLOCK_SIZE, so big.bin ends up right there.
             EXPECT_EQ(after.files[1].entry.data_offset, BLOCK_SIZE);
             EXPECT_EQ(after.volume_sizes[0], BLOCK_SIZE + run.before.entries[1].compressed_size);
         }},
        {"unreferenced bytes move down with the next file",
         [] { return with_unreferenced_bytes(1); },
         {"d", "data1.hdr", "b.bin"},
         {.deleted = {1}, .compact = false},
         [](const EditRun& run, const ReadBackSet& after) {
             // Only the size in the entry is removed, 5000 and not 5020. The 20 loose bytes stay
             // as a gap in front of c.txt, which is why the row does not expect a compact volume.
             const std::uint64_t removed = run.before.entries[1].compressed_size;
             EXPECT_EQ(after.files[2].entry.data_offset,
                       run.before.entries[2].data_offset - removed);
             EXPECT_EQ(after.volume_sizes[0], run.built.layout.files[2].pieces[0].offset +
                                                  run.built.layout.files[2].pieces[0].size -
                                                  removed);
         }},
        {"unreferenced bytes behind the last file are dropped",
         [] { return with_unreferenced_bytes(2); },
         {"d", "data1.hdr", "b.bin"},
         {.deleted = {1}},
         [](const EditRun& run, const ReadBackSet& after) {
             // The volume ends with c.txt's own bytes at their new place; had the 20 bytes behind
             // them been kept, it would be 20 larger.
             EXPECT_EQ(after.volume_sizes[0], run.before.entries[2].data_offset -
                                                  run.before.entries[1].compressed_size +
                                                  run.before.entries[2].compressed_size);
         }},
        {"a zero-size file: nothing moves",
         [] { return zero_size_beside(false); },
         {"d", "data1.hdr", "empty.txt"},
         {.deleted = {1}},
         [](const EditRun& run, const ReadBackSet& after) {
             EXPECT_TRUE(volume_unchanged(run, 0));
             expect_offsets_kept(run, after, {0, 2, 3});
         }},
        {"a zero-size file sharing its start with the volume's last file",
         [] { return zero_size_beside(true); },
         {"z", "data1.hdr", "1"},
         {.zeroed = {1}},
         [](const EditRun& run, const ReadBackSet& after) {
             // Cutting the volume at the zeroed entry's offset, as for a last file with data,
             // would lose the 900 bytes of sharer.bin that start there.
             EXPECT_EQ(after.volume_sizes[0],
                       run.before.entries[2].data_offset + run.before.entries[2].compressed_size);
             expect_offsets_kept(run, after, {0, 1, 2});
         }},
        {"the file sharing its start with a zero-size file",
         [] { return zero_size_beside(false); },
         {"d", "data1.hdr", "sharer.bin"},
         {.deleted = {2}},
         [](const EditRun& run, const ReadBackSet& after) {
             expect_offsets_kept(run, after, {0, 1});
             // after.bin moves down by 900 to where sharer.bin began, which is also the unchanged
             // offset of empty.txt.
             EXPECT_EQ(after.files[3].entry.data_offset, run.before.entries[2].data_offset);
         }},
        {"a zero-size entry behind the volume's last file follows the new end",
         [] {
             SetSpec set = zero_size_beside(true);
             // The order becomes a.bin, sharer.bin, empty.txt, so the zero-size entry's offset is
             // the end of the volume's data.
             std::swap(set.files[1], set.files[2]);
             return set;
         },
         {"d", "data1.hdr", "sharer.bin"},
         {.deleted = {1}},
         [](const EditRun& run, const ReadBackSet& after) {
             // The entry has no bytes to move, but its offset must still drop by 900, or it would
             // point past the shortened volume.
             EXPECT_EQ(after.files[2].entry.data_offset, run.before.entries[1].data_offset);
             EXPECT_EQ(after.volume_sizes[0], run.before.entries[1].data_offset);
         }},
        {"a zero-size entry past the end of its volume",
         zero_size_past_the_end,
         {"z", "data1.hdr", "late.txt"},
         {.zeroed = {4}},
         [](const EditRun& run, const ReadBackSet&) { EXPECT_TRUE(volume_unchanged(run, 0)); }},
        {"data removed before a zero-size entry past the end",
         zero_size_past_the_end,
         {"d", "data1.hdr", "b.bin"},
         {.deleted = {1}},
         [](const EditRun& run, const ReadBackSet& after) {
             // The far offset of late.txt must not keep the real data behind b.bin from moving.
             // Where late.txt itself points afterwards is not checked here.
             EXPECT_EQ(after.files[2].entry.data_offset,
                       run.before.entries[2].data_offset - run.before.entries[1].compressed_size);
         }},
        {"the tail of a chain: only the links change",
         [] { return chain(false); },
         {"d", "data1.hdr", "tail.txt"},
         {.deleted = {2}},
         [](const EditRun& run, const ReadBackSet& after) {
             // The head and the middle still use the shared data, so no stored byte may go.
             EXPECT_TRUE(volume_unchanged(run, 0));
             EXPECT_EQ(after.files[1].entry.link_flags, LINK_HAS_PREVIOUS);
             // Index 0 is also a real file, so a 0 here means "no link" only together with the
             // cleared flag above.
             EXPECT_EQ(after.files[1].entry.link_next, 0u);
             EXPECT_EQ(after.files[2].entry.link_flags, 0);
             EXPECT_EQ(after.files[2].entry.link_previous, 0u);
         }},
        {"the head of a chain: the next member takes the data",
         [] { return chain(false); },
         {"d", "data1.hdr", "head.txt"},
         {.deleted = {0}},
         [](const EditRun& run, const ReadBackSet& after) {
             EXPECT_TRUE(volume_unchanged(run, 0));
             // The middle member had both links; as the new head it keeps only the one to
             // tail.txt.
             EXPECT_EQ(after.files[1].entry.link_flags, LINK_HAS_NEXT);
             EXPECT_EQ(after.files[1].entry.data_offset, run.before.entries[0].data_offset);
             EXPECT_EQ(after.files[0].entry.link_flags, 0);
             EXPECT_EQ(after.files[0].entry.link_next, 0u);
         }},
        {"the middle of a chain: its neighbours are linked",
         [] { return chain(false); },
         {"z", "data1.hdr", "middle.txt"},
         {.zeroed = {1}},
         [](const EditRun&, const ReadBackSet& after) {
             // The head's link skips from 1 to 2, and the tail's goes back from 1 to 0. That 0 is
             // a real link to head.txt, as its flag says.
             EXPECT_EQ(after.files[0].entry.link_next, 2u);
             EXPECT_EQ(after.files[0].entry.link_flags, LINK_HAS_NEXT);
             EXPECT_EQ(after.files[2].entry.link_previous, 0u);
             EXPECT_EQ(after.files[2].entry.link_flags, LINK_HAS_PREVIOUS);
             // The removed member must not keep links into a chain it has left.
             EXPECT_EQ(after.files[1].entry.link_previous, 0u);
             EXPECT_EQ(after.files[1].entry.link_next, 0u);
         }},
        {"the head of a chain split over volumes 2 and 3",
         [] { return chain(true); },
         {"d", "data1.hdr", "head.txt"},
         {.deleted = {0}},
         [](const EditRun&, const ReadBackSet& after) {
             // Volume 2 ended and volume 3 began with file 0; both now name file 1, which owns the
             // data.
             EXPECT_EQ(after.volumes[1].last_file_index, 1u);
             EXPECT_EQ(after.volumes[2].first_file_index, 1u);
             // The data still lies in two pieces, one for each volume.
             EXPECT_EQ(after.files[1].stored.size(), 2u);
         }},
        {"a file split from the end of volume 2 into volume 3",
         [] { return split_file(false); },
         {"d", "data1.hdr", "split.bin"},
         {.deleted = {2}},
         [](const EditRun& run, const ReadBackSet& after) {
             EXPECT_EQ(after.volume_sizes[1], run.built.layout.files[2].pieces[0].offset);
             // With the crossing file gone, neither volume may still say that data runs on from or
             // into the other.
             EXPECT_EQ(after.volumes[1].volume_info, 0u);
             EXPECT_EQ(after.volumes[1].last_file_offset, 0u);
             EXPECT_EQ(after.volumes[1].last_file_size_compressed, 0u);
             // The index still names the deleted split.bin (2), not before.txt (1), while the
             // offset and size beside it are 0.
             EXPECT_EQ(after.volumes[1].last_file_index, 2u);
             EXPECT_EQ(after.volumes[2].volume_info, 0u);
             EXPECT_EQ(after.volumes[2].first_file_offset, 0u);
             EXPECT_EQ(after.volumes[2].first_file_size_compressed, 0u);
             EXPECT_EQ(after.files[3].entry.data_offset, BLOCK_SIZE);
         }},
        {"a file split over three volumes, replaced",
         [] { return split_file(true); },
         {"r", "data1.hdr", "split.bin", "new.bin"},
         {.replaced = {{2, text_lines("replacement", 500)}}},
         [](const EditRun&, const ReadBackSet& after) {
             // The new data goes to volume 4, the highest in use, and not back to volume 2 where
             // the old data began.
             EXPECT_EQ(after.files[2].entry.volume, 4u);
             // Neither split nor compressed any more: the replacement is stored plain, as the
             // entry was, and in one piece.
             EXPECT_EQ(after.files[2].entry.flags, 0);
             EXPECT_EQ(after.volume_sizes[2], BLOCK_SIZE);
             // The new data is appended behind after.txt, so file 2 is the last in the volume
             // although after.txt has the higher index.
             EXPECT_EQ(after.volumes[3].last_file_index, 2u);
         }},
        {"a file crossing volume 3 from end to end",
         [] { return split_file(true); },
         {"z", "data1.hdr", "split.bin"},
         {.zeroed = {2}},
         [](const EditRun&, const ReadBackSet& after) {
             for (std::size_t v : {1, 2, 3}) EXPECT_EQ(after.volumes[v].volume_info, 0u) << v;
             // Volume 3 held nothing but the middle piece, so only the part before BLOCK_SIZE
             // remains.
             EXPECT_EQ(after.volume_sizes[2], BLOCK_SIZE);
             EXPECT_EQ(after.volumes[2].first_file_offset, 0u);
             EXPECT_EQ(after.volumes[2].last_file_offset, 0u);
             EXPECT_EQ(after.files[3].entry.data_offset, BLOCK_SIZE);
             // Zeroing leaves the split flag on the entry, unlike the replacement in the row
             // above, which clears it.
             EXPECT_EQ(after.files[2].entry.flags & FLAG_SPLIT, FLAG_SPLIT);
         }},
    };
    return cases;
}

TEST(RemoveFileData, EveryFileNotRemovedReadsBackTheSame) {
    for (const RemovalCase& c : removal_cases()) {
        SCOPED_TRACE(c.name);
        // A new directory for each row, since the edit changes the set in place.
        TempDir dir;
        // The disk file of a replacement.
        if (!c.expected.replaced.empty())
            write_file_bytes(dir / "new.bin", c.expected.replaced.begin()->second);
        const EditRun run = build_and_edit(c.make(), dir.path(), c.words);
        EXPECT_EQ(run.result.exit_code, 0) << run.result.err;
        const ReadBackSet after = expect_round_trip(run, c.expected);
        // HasFailure covers the whole test so far, so after one failed row the later ones still
        // get the round trip but not their own check.
        if (!HasFailure() && c.check) c.check(run, after);
    }
}

// A set made elsewhere may give a chain member a stored size of its own that is not its
// head's: the member read its data through the head, in the head's size. When the head goes,
// the member takes the data over with that size, and with the volumes' names of the pieces
// where the data runs on; its flags, expanded size and digest are its own and stay. Each
// file left reads back through x and passes i as before the edit.
TEST(RemoveFileData, AMemberWithAnotherStoredSizeTakesOverTheHeadsData) {
    // split_unflagged has the same pieces as split, but the head's entry lacks the split flag, so
    // the edit has to find the second piece through the volumes' fields.
    enum class Head { whole, split, split_unflagged };
    for (const Head kind : {Head::whole, Head::split, Head::split_unflagged}) {
        for (const std::int64_t off : {-9, -1, 1, 9}) {
            const bool split = kind != Head::whole;
            SCOPED_TRACE(std::string(kind == Head::whole   ? "whole"
                                     : kind == Head::split ? "split"
                                                           : "split, the head's flag clear") +
                         ", the member's size off by " + std::to_string(off));
            SetSpec set = chain(split);
            // Has to match what the builder stores for the head; the ASSERT after the edit
            // confirms it against the table.
            const std::uint64_t head_size = zdata_compress(set.files[0].data).size();
            // Adding a negative `off` to the unsigned size wraps round to the right result: with a
            // head of 1000 bytes, -9 gives 991.
            set.files[1].raw.compressed_size = head_size + off;
            // The volumes' fields say that the data runs on; a reader follows them.
            if (kind == Head::split_unflagged) set.files[0].raw.flags = FLAG_COMPRESSED;
            {
                // The unedited set has to pass i first, so that a later failure can only come from
                // the edit. It gets a directory of its own, gone before the edit starts.
                TempDir before_dir;
                write_set(set, before_dir.path());
                const ToolResult check = run_tool({"i", "data1.hdr", "*"}, before_dir.path());
                ASSERT_EQ(check.exit_code, 0) << check.out << check.err;
            }
            TempDir dir;
            const EditRun run = build_and_edit(set, dir.path(), {"d", "data1.hdr", "head.txt"});
            ASSERT_EQ(run.before.entries[0].compressed_size, head_size);

            EXPECT_EQ(run.result.exit_code, 0) << run.result.err;
            const ToolResult check = run_tool({"i", "data1.hdr", "*"}, dir.path());
            EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
            EXPECT_EQ(check.out, "");
            const ToolResult x = run_tool({"x", "-o", "data1.hdr", "*", "out/"}, dir.path());
            EXPECT_EQ(x.exit_code, 0) << x.err;
            EXPECT_EQ(x.err, BANNER_QUIET);
            // File 0 is the deleted head; the others must all come out, middle.txt and tail.txt
            // with the data they shared with it.
            for (std::uint32_t i : {1u, 2u, 3u}) {
                const std::filesystem::path out = dir / "out" / run.before.names[i];
                // Reports a missing file and goes on, so that the remaining files are still
                // compared.
                if (!std::filesystem::exists(out)) {
                    ADD_FAILURE() << "file " << i << " not extracted";
                    continue;
                }
                EXPECT_EQ(read_file_bytes(out), built_data(set, i)) << "file " << i;
            }

            ReadBackSet after;
            // Reading back throws on a set it cannot follow; that counts as a failure of this
            // combination only, and the loop goes on with the next.
            try {
                after = read_back_set(dir.path());
                check_volume_layout(after, true);
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
                continue;
            }
            const Entry& member = after.files[1].entry;
            const Entry& before = run.before.entries[1];
            // The head's size replaces the member's own, so `off` must leave no trace here.
            EXPECT_EQ(member.compressed_size, head_size);
            EXPECT_EQ(member.data_offset, run.before.entries[0].data_offset);
            EXPECT_EQ(member.volume, run.before.entries[0].volume);
            // The split flag is not copied from the head either: where the data runs on is told by
            // the volumes' fields, checked below.
            EXPECT_EQ(member.flags, before.flags);
            EXPECT_EQ(member.expanded_size, before.expanded_size);
            EXPECT_EQ(member.md5, before.md5);
            EXPECT_EQ(member.link_flags, LINK_HAS_NEXT);
            if (split) {
                EXPECT_EQ(after.volumes[1].last_file_index, 1u);
                EXPECT_EQ(after.volumes[2].first_file_index, 1u);
            } else {
                EXPECT_TRUE(volume_unchanged(run, 0));
            }
            // The group's totals still add up its entries.
            std::uint64_t compressed = 0;
            // The group covers all four files, so the sum takes in the deleted head's entry too.
            // As middle.txt goes from head_size + off to head_size, the stored total has to
            // follow, or it would be wrong by `off`.
            for (const ReadBackFile& file : after.files) compressed += file.entry.compressed_size;
            EXPECT_EQ(after.groups.at(0).compressed_total, compressed);
            for (std::uint32_t i : {1u, 2u, 3u})
                EXPECT_EQ(after.files[i].data, built_data(set, i)) << "file " << i;
        }
    }
}

}  // namespace
}  // namespace is6cab::testing
