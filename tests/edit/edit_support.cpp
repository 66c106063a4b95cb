/*
 * Builds a described set on disk, runs the tool on it and compares what the tool left with what
 * was built and what the test expects. build_and_edit records the file table and the set's bytes
 * before the tool runs. Its EditRun then goes to expect_round_trip, which reads the set back,
 * walks the old and new file tables side by side to choose a check for each entry, and goes on to
 * group totals, a listing and an extraction. The remaining functions supply ready-made sets,
 * compare stored bytes and put together command lines for runs under strace.
 */
#include "edit/edit_support.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "platform/processors.hpp"
#include "support/run_tool.hpp"

namespace is6cab::testing {
namespace {

std::string native_path_of(const ReadBackFile& file) {
    std::string path = file.directory.empty() ? file.name : file.directory + "\\" + file.name;
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

void expect_same_identity(const ReadBackFile& after, const Entry& before, const std::string& name,
                          std::uint32_t i) {
    EXPECT_EQ(after.name, name) << "file " << i;
    EXPECT_EQ(after.entry.directory_index, before.directory_index) << "file " << i;
    EXPECT_EQ(after.entry.attributes, before.attributes) << "file " << i;
    EXPECT_EQ(after.entry.dos_date, before.dos_date) << "file " << i;
    EXPECT_EQ(after.entry.dos_time, before.dos_time) << "file " << i;
}

// Here `i` is the index after the edit. The flags must match exactly, so a split or vacant bit
// left over from the entry's former use fails, as does a link to a chain.
void expect_added(const ReadBackFile& file, const AddedFile& added, std::uint32_t i) {
    const Entry& entry = file.entry;
    EXPECT_EQ(file.name, added.name) << "file " << i;
    EXPECT_EQ(file.directory, added.directory) << "file " << i;
    EXPECT_EQ(file.data, added.data) << "file " << i;
    EXPECT_EQ(entry.flags, added.flags) << "file " << i;
    EXPECT_EQ(entry.expanded_size, added.data.size()) << "file " << i;
    EXPECT_EQ(entry.md5, md5(added.data)) << "file " << i;
    EXPECT_EQ(entry.attributes, added.attributes) << "file " << i;
    EXPECT_EQ(entry.dos_date, added.dos_date) << "file " << i;
    EXPECT_EQ(entry.dos_time, added.dos_time) << "file " << i;
    EXPECT_EQ(entry.link_flags, 0) << "file " << i;
    EXPECT_TRUE(std::all_of(entry.unused_42.begin(), entry.unused_42.begin() + 8,
                            [](std::uint8_t b) { return b == 0; }))
        << "file " << i;
}

// Entry `i` before the edit, now at `now`.
void expect_file(const EditRun& run, const ReadBackSet& after, const EditExpectation& expected,
                 std::uint32_t i, std::uint32_t now) {
    // The two tables have separate indices: `i` belongs to run.before and the expectation, `now`
    // to what was read back. They differ once an add has inserted an entry further up. Failure
    // messages name `i`.
    const Entry& before = run.before.entries[i];
    const ReadBackFile& file = after.files[now];
    const Entry& entry = file.entry;
    if ((before.flags & FLAG_VACANT) || expected.deleted.count(i)) {
        EXPECT_EQ(entry.flags, FLAG_VACANT) << "file " << i;
        EXPECT_EQ(entry.expanded_size, 0u) << "file " << i;
        EXPECT_EQ(entry.compressed_size, 0u) << "file " << i;
        // An entry that was vacant before the edit may carry any data offset, so only one that
        // this edit deleted must have 0 there.
        if (expected.deleted.count(i)) {
            EXPECT_EQ(entry.data_offset, 0u) << "file " << i;
        }
        return;
    }
    expect_same_identity(file, before, run.before.names[i], i);
    if (expected.zeroed.count(i)) {
        // Only the compressed bit goes; any other bit the entry had, the split bit included, is
        // expected to stay.
        EXPECT_EQ(entry.flags, before.flags & ~FLAG_COMPRESSED) << "file " << i;
        EXPECT_EQ(entry.expanded_size, 0u) << "file " << i;
        EXPECT_EQ(entry.compressed_size, 0u) << "file " << i;
        EXPECT_EQ(entry.link_flags, 0) << "file " << i;
        EXPECT_TRUE(file.data.empty()) << "file " << i;
        return;
    }
    // The storage bits of a replaced file are not compared here, since they depend on how the new
    // data was stored; a test that knows them checks them on the returned set.
    if (auto replaced = expected.replaced.find(i); replaced != expected.replaced.end()) {
        EXPECT_EQ(file.data, replaced->second) << "file " << i;
        EXPECT_EQ(entry.expanded_size, replaced->second.size()) << "file " << i;
        EXPECT_EQ(entry.md5, md5(replaced->second)) << "file " << i;
        EXPECT_EQ(entry.flags & FLAG_SPLIT, 0) << "file " << i;
        EXPECT_EQ(entry.link_flags, 0) << "file " << i;
        return;
    }
    // An entry with data offset 0 reads back empty even when its description lists bytes. Data
    // offsets and links are left out of the comparison below, because removing or inserting other
    // files can change both; the bytes read through them are what counts.
    EXPECT_EQ(file.data, before.data_offset == 0 ? Bytes{} : built_data(run.desc, i))
        << "file " << i;
    // The mask clears just the split bit for a converted set and keeps all 16 bits otherwise. The
    // cast brings ~FLAG_SPLIT, computed as an int, back to the width of the flags.
    const auto kept_flags = static_cast<std::uint16_t>(expected.converted ? ~FLAG_SPLIT : 0xFFFF);
    EXPECT_EQ(entry.flags, before.flags & kept_flags) << "file " << i;
    EXPECT_EQ(entry.expanded_size, before.expanded_size) << "file " << i;
    EXPECT_EQ(entry.compressed_size, before.compressed_size) << "file " << i;
    EXPECT_EQ(entry.md5, before.md5) << "file " << i;
}

// Adds up the sizes in the entries as read back, not those of the description, so the groups are
// held against the edited file table itself. Each member of a chain counts with its own size
// fields.
void expect_group_totals(const EditRun& run, const ReadBackSet& after) {
    for (const ReadBackGroup& group : after.groups) {
        // Totals the test gave explicitly are the test's own; the others must add up.
        auto described = std::find_if(run.desc.groups.begin(), run.desc.groups.end(),
                                      [&](const GroupSpec& g) { return g.name == group.name; });
        if (described == run.desc.groups.end() || described->expanded_total ||
            described->compressed_total)
            continue;
        std::uint64_t expanded = 0, compressed = 0;
        // The 64-bit index cannot wrap round, even if last_file is the largest 32-bit value, and
        // the second bound keeps a range that reaches beyond the table from reading past its end.
        for (std::uint64_t i = group.first_file; i <= group.last_file && i < after.files.size();
             ++i) {
            expanded += after.files[i].entry.expanded_size;
            compressed += after.files[i].entry.compressed_size;
        }
        EXPECT_EQ(group.expanded_total, expanded) << group.name;
        EXPECT_EQ(group.compressed_total, compressed) << group.name;
    }
}

// The exit code alone is not enough, since the tool can print a warning and still end with 0; the
// texts are therefore searched for as well.
void expect_no_warning(const ToolResult& result, const std::string& what) {
    EXPECT_EQ(result.exit_code, 0) << what << "\n" << result.err;
    EXPECT_EQ(result.err.find("WARNING"), std::string::npos) << what << "\n" << result.err;
    EXPECT_EQ(result.err.find("does not look like"), std::string::npos) << what;
    EXPECT_EQ(result.err.find("SJiT"), std::string::npos) << what << "\n" << result.err;
}

// Removes a tree that extraction made, read-only files and all (Windows refuses to remove
// those).
void remove_extracted(const std::filesystem::path& root) {
    // With an error code, a missing root yields the end iterator and the loop does not run, so
    // this can be called before anything was extracted.
    std::error_code ignored;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
    // This overload throws if the tree cannot be removed; a missing root is no error to it.
    std::filesystem::remove_all(root);
}

// The directory is emptied first because the same set can be checked more than once, and files
// from an earlier extraction would count as found. Entries that are vacant or have data offset 0
// are not expected on disk; an empty file with another offset is.
void expect_extraction(const EditRun& run, const ReadBackSet& after) {
    const std::filesystem::path dir = run.built.header.parent_path();
    remove_extracted(dir / "round-trip");
    std::map<std::string, Bytes> wanted;
    for (const ReadBackFile& file : after.files)
        if (!(file.entry.flags & FLAG_VACANT) && file.entry.data_offset != 0)
            wanted[native_path_of(file)] = file.data;

    const ToolResult x = run_tool({"x", "-o", "data1.hdr", "*", "round-trip/"}, dir);
    expect_no_warning(x, "is6cab x");
    // With nothing to extract the tool still ends with 0 but says so, and the directory may not
    // exist to be searched.
    if (wanted.empty()) {
        EXPECT_NE(x.err.find("No files matched"), std::string::npos);
        return;
    }
    const std::set<std::string> found = files_below(dir / "round-trip");
    std::set<std::string> names;
    for (const auto& [path, bytes] : wanted) {
        names.insert(path);
        EXPECT_EQ(read_file_bytes(dir / "round-trip" / path), bytes) << path;
    }
    // The loop above catches missing or differing files; comparing the name sets also catches
    // files that should not have been extracted.
    EXPECT_EQ(found, names);
    remove_extracted(dir / "round-trip");
}

}  // namespace

// Follows the links to the entry that owns the data: if 5 shares with 3 and 3 with 1, the result
// is the data of 1. The links must not form a circle, and the reference is valid only as long as
// `desc` is.
const Bytes& built_data(const SetSpec& desc, std::uint32_t index) {
    while (desc.files[index].shares_data_of) index = *desc.files[index].shares_data_of;
    return desc.files[index].data;
}

// The split length cuts big.bin's 5000 plain bytes into 2000 for volume 1 and 3000 for volume 2.
SetSpec two_volume_set() {
    SetSpec set;
    set.directories = {"", "docs"};
    set.files = {
        {.name = "readme.txt", .data = text_lines("readme", 40)},
        {.name = "guide.txt", .directory = 1, .data = text_lines("guide", 80)},
        {.name = "big.bin",
         .data = pseudo_random_bytes(5000, 3),
         .storage = Storage::plain,
         .split = {2000}},
        {.name = "notes.txt", .directory = 1, .data = text_lines("notes", 30), .volume = 2},
        {.name = "last.txt", .data = text_lines("last", 20), .volume = 2}};
    set.groups = {{.name = "Main", .first_file = 0, .last_file = 2, .attributes = 0x04},
                  {.name = "Docs", .first_file = 3, .last_file = 4}};
    return set;
}

// The two split lengths cut big.bin's 6000 bytes into pieces of 2000, 2500 and 1500, so it starts
// in volume 2 and its last piece lies in volume 4.
SetSpec four_volume_set() {
    SetSpec set;
    set.files = {{.name = "engine.dll", .data = text_lines("engine", 30)},
                 {.name = "setup.txt", .data = text_lines("setup", 30), .volume = 2},
                 {.name = "big.bin",
                  .data = pseudo_random_bytes(6000, 1),
                  .storage = Storage::plain,
                  .volume = 2,
                  .split = {2000, 2500}},
                 {.name = "after.txt", .data = text_lines("after", 20), .volume = 4}};
    set.groups = {{.name = "Engine", .first_file = 0, .last_file = 0},
                  {.name = "Main", .first_file = 1, .last_file = 3}};
    return set;
}

EditRun build_and_edit(const SetSpec& desc, const std::filesystem::path& dir,
                       const std::vector<std::string>& words) {
    EditRun run;
    run.desc = desc;
    run.built = write_set(desc, dir);
    // The table and the snapshot must be taken before the tool runs, because it edits these same
    // files. The exit code is only recorded; judging it is up to the caller.
    run.before = read_file_table(read_file_bytes(run.built.header));
    run.files_before = set_snapshot(run.built);
    run.result = run_tool(words, dir);
    return run;
}

ReadBackSet expect_round_trip(const EditRun& run, const EditExpectation& expected) {
    const std::filesystem::path dir = run.built.header.parent_path();
    ReadBackSet after;
    try {
        after = read_back_set(dir);
        // The continuation bit is cleared in a copy, so the layout check passes over volume 1's
        // outdated claim while the returned set still shows what is on disk.
        ReadBackSet layout = after;
        if (expected.converted && !layout.volumes.empty())
            layout.volumes[0].volume_info &= ~LAST_FILE_CONTINUES;
        check_volume_layout(layout, expected.compact);
    } catch (const std::exception& e) {
        // A set that cannot be read or has a bad layout makes the test fail here and skips the
        // other checks. The returned set is empty if the reading itself threw.
        ADD_FAILURE() << e.what();
        return after;
    }
    EXPECT_EQ(after.files.size(), run.before.entries.size() + expected.inserted.size());
    // `before` advances only for entries that existed before the edit. With four old entries and
    // inserted = {2}, new indices 0, 1, 3 and 4 are paired with old 0, 1, 2 and 3.
    std::uint32_t before = 0;
    for (std::uint32_t now = 0; now < after.files.size(); ++now) {
        const bool is_new = expected.inserted.count(now) != 0;
        // A wrong number of entries does not stop the test above, so this keeps the walk from
        // reading past the old table.
        if (!is_new && before == run.before.entries.size()) break;
        const std::uint32_t i = is_new ? 0 : before++;
        // An add can also fill an entry that already existed. Such an entry is in `added` but not
        // in `inserted`: it has used up its old index, which keeps the later pairs in step, and is
        // checked as an added file only.
        if (auto added = expected.added.find(now); added != expected.added.end())
            expect_added(after.files[now], added->second, now);
        else if (is_new)
            ADD_FAILURE() << "file " << now << " is new but no added file is expected there";
        else
            expect_file(run, after, expected, i, now);
    }
    expect_group_totals(run, after);
    expect_no_warning(run_tool({"l", "data1.hdr"}, dir), "is6cab l");
    expect_extraction(run, after);
    return after;
}

// Covers the header and the volumes the set was built with; other files that a run leaves beside
// them do not show up.
std::map<std::string, Bytes> set_snapshot(const BuiltSet& built) {
    std::map<std::string, Bytes> files{{built.header.string(), read_file_bytes(built.header)}};
    for (const auto& volume : built.volumes) files[volume.string()] = read_file_bytes(volume);
    return files;
}

}  // namespace is6cab::testing

namespace is6cab::testing {

bool volume_unchanged(const EditRun& run, std::size_t volume) {
    const std::filesystem::path& path = run.built.volumes.at(volume);
    return read_file_bytes(path) == run.files_before.at(path.string());
}

// Tracing `true` shows whether strace may trace here, which being installed does not prove. The
// first executable found decides: if its probe fails, the later paths are not tried.
std::string usable_strace() {
    for (const char* path : {"/usr/bin/strace", "/bin/strace", "/usr/local/bin/strace"}) {
        if (::access(path, X_OK) != 0) continue;
        const ToolResult probe = run_program(path, {"-o", "/dev/null", "true"}, ".");
        return probe.exit_code == 0 ? path : "";
    }
    return "";
}

// In a sanitizer build the traced runs check no leaks and use one thread: LeakSanitizer stops
// a run's threads through ptrace when it exits, which cannot work under strace, and the
// sanitizer probes memory of new threads with writes of its own, at moments that differ from
// run to run, so the k-th write would not be the same call twice. The plain build runs with
// all its threads.
std::vector<std::string> tool_under_strace(std::vector<std::string> strace_words,
                                           const std::vector<std::string>& words) {
#if defined(__SANITIZE_ADDRESS__)
    const char* options = std::getenv("ASAN_OPTIONS");
    // Options already set are kept and come first, so detect_leaks=0 at the end wins over an
    // earlier value: "a=1" becomes "a=1:detect_leaks=0".
    const std::string asan = options && *options ? std::string(options) + ":" : std::string();
    strace_words.insert(strace_words.end(), {"-E", "ASAN_OPTIONS=" + asan + "detect_leaks=0", "-E",
                                             std::string(THREADS_VARIABLE) + "=1"});
#endif
    // strace takes the first word that is not an option as the program to run, so its own words,
    // the -E settings included, must all come before the tool's path.
    strace_words.push_back(IS6CAB_BINARY);
    strace_words.insert(strace_words.end(), words.begin(), words.end());
    return strace_words;
}

}  // namespace is6cab::testing
