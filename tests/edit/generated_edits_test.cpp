// Generated edits read back against what each command should make: on many generated sets
// (files in one to three volumes, split files, link chains, zero-size files that share a
// start, vacant entries, entries without data, damaged offsets), the tool runs `d`, `z`, `r`
// or `a` of a random selection, and the test works out on its own what the set must hold
// afterwards, entry by entry, from the file table and the commands' rules: the selected
// entries vacant, empty or holding their disk files, every added file in its place, every
// other file as it was. The builder's reader and `is6cab x` read each result back; a run that
// fails leaves every file of the set as it was.

#include <algorithm>
#include <cctype>
#include <optional>
#include <stdexcept>

#include "edit/edit_support.hpp"
#include "support/choices.hpp"
#include "support/native_path.hpp"
#include "support/thread_setting.hpp"

namespace is6cab::testing {
namespace {

namespace fs = std::filesystem;

const std::string NO_MATCH = "\nNo files matched the criteria, duh !\n";
// What every reading of a volume block that lacks the format's signature prints.
const std::string NOT_A_CAB =
    "\nThis does not look like IShield 6 cab =)\nAre u sure u know what u are doing ?\n";

// A disk file's bytes, with whether deflate makes them smaller (text of eight lines and
// more does, random bytes never do; an empty file stays compressed).
struct Content {
    Bytes bytes{};
    bool compresses = true;
};

Content random_content(Rng& rng) {
    switch (below(rng, 4)) {
        case 0:
            return {};
        case 1:
            return {pseudo_random_bytes(1 + below(rng, 3000), rng()), false};
        default:
            return {
                text_lines("line " + std::to_string(rng()), 8 + static_cast<int>(below(rng, 150)))};
    }
}

// A name of its own for each file: random letters (so that `a` meets the files in another
// order than the table's), the index, 'p' or 'q' (picked by the preparing `r` or not) and
// 'k' or 'n' (picked by the command or not).
std::string file_name(Rng& rng, std::uint32_t index) {
    std::string name;
    for (int i = 0; i < 3; ++i) name += static_cast<char>('a' + below(rng, 26));
    name += std::to_string(index);
    name += chance(rng, 30) ? 'p' : 'q';
    name += chance(rng, 60) ? 'k' : 'n';
    return name + ".dat";
}

bool picked(const std::string& name, char tag) {
    return name.size() > 6 && name[name.size() - (tag == 'p' ? 6 : 5)] == tag;
}

// `through`: the file runs from volume 1 through the whole of volume 2 into volume 3. With
// `beside_through`, another file does so, and this one keeps out of volume 2.
FileSpec data_file(Rng& rng, std::string name, std::uint16_t volumes, bool through,
                   bool beside_through) {
    FileSpec file{.name = std::move(name), .directory = static_cast<std::uint16_t>(below(rng, 2))};
    file.data = chance(rng, 20) ? Bytes{} : random_content(rng).bytes;
    file.storage = static_cast<Storage>(below(rng, 3));
    if (through) file.data = pseudo_random_bytes(100 + below(rng, 2000), rng());
    file.volume = static_cast<std::uint16_t>(1 + below(rng, volumes));
    if (through) file.volume = 1;
    if (beside_through && file.volume == 2) file.volume = 3;
    const std::uint64_t stored =
        file.storage == Storage::compressed ? zdata_compress(file.data).size() : file.data.size();
    const std::uint32_t room = volumes - file.volume;
    if (room > 0 && stored >= 3 && (through || chance(rng, 25)))
        file.split = {1 + below(rng, static_cast<std::uint32_t>(stored - 2))};
    if (through) file.split.push_back(1);
    return file;
}

SetSpec random_set(Rng& rng) {
    for (;;) {
        SetSpec set;
        set.directories = {"", "sub"};
        const auto volumes = static_cast<std::uint16_t>(1 + below(rng, 3));
        set.min_volumes = volumes;
        if (chance(rng, 5)) set.volume_signature = 0;
        const std::uint32_t count = 2 + below(rng, 12);
        std::vector<std::uint32_t> chain_ends;  // entries that no other entry shares yet
        std::optional<std::uint32_t> through;
        if (volumes == 3 && chance(rng, 50)) through = below(rng, count);
        for (std::uint32_t i = 0; i < count; ++i) {
            std::string name = file_name(rng, i);
            const std::uint32_t kind = below(rng, 100);
            if (through == i) {
                set.files.push_back(data_file(rng, name, volumes, true, false));
                chain_ends.push_back(i);
            } else if (kind < 8) {
                set.files.push_back({.name = name, .vacant = true});
            } else if (kind < 20 && !chain_ends.empty()) {
                const std::uint32_t pick =
                    below(rng, static_cast<std::uint32_t>(chain_ends.size()));
                set.files.push_back({.name = name, .shares_data_of = chain_ends[pick]});
                chain_ends[pick] = i;
            } else if (kind < 25) {
                set.files.push_back({.name = name, .data = text_lines("none", 3), .no_data = true});
            } else {
                set.files.push_back(data_file(rng, name, volumes, false, through.has_value()));
                chain_ends.push_back(i);
            }
        }
        // Consecutive groups over the whole table, storing in each of the three ways.
        const std::uint32_t groups = 1 + below(rng, std::min<std::uint32_t>(3, count));
        std::uint32_t first = 0;
        for (std::uint32_t g = 0; g < groups; ++g) {
            const std::uint32_t last =
                g + 1 == groups ? count - 1 : first + below(rng, count - first - (groups - g) + 1);
            const std::uint16_t attributes[] = {0, 2, 4};
            set.groups.push_back({.name = "G" + std::to_string(g),
                                  .first_file = first,
                                  .last_file = last,
                                  .attributes = attributes[below(rng, 3)]});
            first = last + 1;
        }
        // Now and then an entry whose data the catalogue places past the end of its volume.
        if (chance(rng, 15)) {
            std::vector<std::uint32_t> whole;  // files with data of their own in one piece
            for (std::uint32_t i = 0; i < count; ++i) {
                const FileSpec& file = set.files[i];
                if (!file.vacant && !file.no_data && !file.shares_data_of && !file.data.empty() &&
                    file.split.empty())
                    whole.push_back(i);
            }
            if (!whole.empty())
                set.files[whole[below(rng, static_cast<std::uint32_t>(whole.size()))]]
                    .raw.data_offset = 1 << 20;
        }
        try {
            build_set(set);  // two split files may want the same end of a volume
            return set;
        } catch (const std::invalid_argument&) {
        }
    }
}

std::optional<std::uint32_t> damaged_entry(const SetSpec& set) {
    for (std::uint32_t i = 0; i < set.files.size(); ++i)
        if (set.files[i].raw.data_offset) return i;
    return std::nullopt;
}

// A command on a generated set, with the disk files it may read (by path below the set's
// directory). A prepared scenario first replaces the 'p' files, so that their new data lies
// behind the rest and the command meets its files out of table order.
struct Scenario {
    SetSpec set{};
    std::map<std::string, Content> disk_files{};
    bool prepared = false;
    char command = 'd';
    bool quiet = false;
    std::uint32_t group = 0;  // the group of `a`
    std::vector<std::string> words{};
};

Scenario random_scenario(Rng& rng) {
    Scenario s;
    s.set = random_set(rng);
    if (chance(rng, 40)) {
        s.prepared = true;
        for (const FileSpec& file : s.set.files)
            s.disk_files["pre/" + file.name] = random_content(rng);
    }
    s.command = "dzra"[below(rng, 4)];
    s.quiet = chance(rng, 15);
    const std::string quiet = s.quiet ? "-o" : "";
    switch (s.command) {
        case 'd':
        case 'z':
            s.words = {std::string(1, s.command), quiet, "data1.hdr", "*k.dat"};
            break;
        case 'r':
            s.words = {"r", quiet, "data1.hdr", "*k.dat", "in/"};
            for (const FileSpec& file : s.set.files)
                if (picked(file.name, 'k') && !chance(rng, 8))
                    s.disk_files["in/" + file.name] = random_content(rng);
            break;
        default:
            s.group = below(rng, static_cast<std::uint32_t>(s.set.groups.size()));
            s.words = {"a", quiet, "-g" + s.set.groups[s.group].name, "data1.hdr", "in/*k.dat"};
            for (const FileSpec& file : s.set.files)
                if (picked(file.name, 'k')) s.disk_files["in/" + file.name] = random_content(rng);
            for (std::uint32_t i = 0, n = below(rng, 3); i < n; ++i)
                s.disk_files["in/new" + std::to_string(i) + "k.dat"] = random_content(rng);
    }
    s.words.erase(std::remove(s.words.begin(), s.words.end(), ""), s.words.end());
    return s;
}

// What a run must come to, worked out from the file table before it.
struct Expected {
    int code = 0;
    std::string out{};
    std::string err{};  // after the banner
    bool changes = false;
    EditExpectation edit{};
    std::map<std::uint32_t, std::uint16_t> flags{};                 // of entries after the edit
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges{};  // of the groups after it
    // On a damaged set: the damaged entry's index after the edit, its real data offset and
    // the one it has, and whether the edit must meet it (as one of the entries it changes).
    struct Damage {
        std::uint32_t now = 0;
        std::uint64_t real_offset = 0, offset = 0;
        bool met = false;
    };
    std::optional<Damage> damage{};
};

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string cab_path(const FileTable& table, std::uint32_t i) {
    const std::string& directory = table.directories.at(table.entries[i].directory_index);
    return directory.empty() ? table.names[i] : directory + "\\" + table.names[i];
}

// What a mask selects: entries that are not vacant and have stored data (an entry whose data
// offset is 0 is only ever named by its index).
std::vector<std::uint32_t> selected(const FileTable& table, char tag) {
    std::vector<std::uint32_t> files;
    for (std::uint32_t i = 0; i < table.entries.size(); ++i) {
        const Entry& entry = table.entries[i];
        if (!(entry.flags & FLAG_VACANT) && entry.data_offset != 0 && picked(table.names[i], tag))
            files.push_back(i);
    }
    return files;
}

// The flags after storing `content` into an entry that starts storing with `flags`:
// data that deflate cannot shrink is stored plainly, with a warning that names the disk file.
std::uint16_t stored_flags(std::uint16_t flags, const Content& content, const std::string& path,
                           std::string& err) {
    flags &= FLAG_COMPRESSED | FLAG_SCRAMBLED;
    if ((flags & FLAG_COMPRESSED) && !content.compresses) {
        err += CANNOT_COMPRESS + path + ". Storing...\n";
        flags &= ~FLAG_COMPRESSED;
    }
    return flags;
}

// r of the 'tag' files from `folder`, in table order: each takes its disk file's bytes; the
// first that is missing ends the run, and the set is left as it was.
Expected expect_replace(const Scenario& s, const FileTable& table, char tag,
                        const std::string& folder, bool quiet) {
    Expected e;
    const std::vector<std::uint32_t> files = selected(table, tag);
    if (files.empty()) return {.err = NO_MATCH};
    for (std::uint32_t i : files) {
        const std::string path = folder + table.names[i];
        auto disk = s.disk_files.find(path);
        if (disk == s.disk_files.end()) {
            // What was done for the files before it is undone; its lines stay.
            return {.code = 2, .out = e.out, .err = e.err + "\nCould not open " + path + "\n"};
        }
        if (!quiet) e.out += path + "\n";
        e.edit.replaced[i] = disk->second.bytes;
        e.flags[i] = stored_flags(table.entries[i].flags, disk->second, path, e.err);
    }
    e.changes = true;
    return e;
}

Expected expect_remove(const Scenario& s, const FileTable& table) {
    Expected e;
    const std::vector<std::uint32_t> files = selected(table, 'k');
    if (files.empty()) return {.err = NO_MATCH};
    for (std::uint32_t i : files) {
        if (!s.quiet) e.err += cab_path(table, i) + "\n";
        (s.command == 'd' ? e.edit.deleted : e.edit.zeroed).insert(i);
    }
    e.changes = true;
    return e;
}

// a of the gathered 'k' files into the scenario's group, at the top level: in place of the
// group's file of the same name there, else into its first vacant entry, else into a new
// entry right behind the group's range, which grows (later groups move up).
Expected expect_add(const Scenario& s, const FileTable& table) {
    struct Slot {
        std::optional<std::uint32_t> before;  // the entry's index before the edit
        bool vacant = false;
        std::string name{};
        std::uint16_t directory = 0;
        std::optional<AddedFile> added{};
    };
    std::vector<Slot> slots;
    for (std::uint32_t i = 0; i < table.entries.size(); ++i)
        slots.push_back({i, (table.entries[i].flags & FLAG_VACANT) != 0, table.names[i],
                         table.entries[i].directory_index});
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
    for (const GroupSpec& group : s.set.groups)
        ranges.emplace_back(group.first_file, group.last_file);

    std::vector<std::string> gathered;
    for (const auto& [path, content] : s.disk_files)
        if (path.rfind("in/", 0) == 0) gathered.push_back(path);
    std::sort(gathered.begin(), gathered.end(), [](const std::string& a, const std::string& b) {
        return std::pair(lower(a), a) < std::pair(lower(b), b);
    });
    if (gathered.empty()) return {.err = NO_MATCH};

    Expected e;
    const std::uint16_t attributes = s.set.groups[s.group].attributes;
    for (const std::string& path : gathered) {
        const std::string name = path.substr(3);
        auto& [first, last] = ranges[s.group];
        std::optional<std::uint32_t> at;
        for (std::uint32_t i = first; i <= last && !at; ++i)
            if (!slots[i].vacant && slots[i].directory == 0 && lower(slots[i].name) == lower(name))
                at = i;
        // With neither storage bit in the group, a file put in place keeps its entry's own.
        std::uint16_t flags = at && slots[*at].before ? table.entries[*slots[*at].before].flags : 0;
        for (std::uint32_t i = first; i <= last && !at; ++i)
            if (slots[i].vacant) at = i;
        if (!at) {
            at = last + 1;
            slots.insert(slots.begin() + *at, Slot{});
            for (auto& range : ranges) {
                if (range.first < *at) continue;
                ++range.first;
                ++range.second;
            }
            last = *at;
        }
        if (attributes & 4)
            flags = FLAG_COMPRESSED;
        else if (attributes & 2)
            flags = FLAG_SCRAMBLED;
        const Content& content = s.disk_files.at(path);
        slots[*at].vacant = false;
        slots[*at].name = name;
        slots[*at].directory = 0;
        slots[*at].added = AddedFile{.name = name,
                                     .directory = "",
                                     .data = content.bytes,
                                     .flags = stored_flags(flags, content, path, e.err)};
        if (!s.quiet) e.out += path + "\n";
    }
    const std::optional<std::uint32_t> damaged = damaged_entry(s.set);
    for (std::uint32_t now = 0; now < slots.size(); ++now) {
        if (damaged && slots[now].before == damaged) e.damage = {.now = now};
        if (!slots[now].before) e.edit.inserted.insert(now);
        if (slots[now].added) e.edit.added[now] = *slots[now].added;
    }
    e.ranges = ranges;
    e.changes = true;
    return e;
}

// On a damaged set a run goes as on a sound one until it meets the damaged entry, which
// ends it with the catch-all: the lines up to there are printed, the set is left as it was.
// An edit that does not need the entry may pass it by, and it keeps its offset.
Expected at_damage(const Scenario& s, const BuiltSet& built, Expected sound) {
    const std::optional<std::uint32_t> i = damaged_entry(s.set);
    if (!i) return sound;
    const bool placed = sound.damage.has_value();  // by an add, which may move it
    Expected::Damage& damage = placed ? *sound.damage : sound.damage.emplace();
    if (!placed) damage.now = *i;
    damage.real_offset = built.layout.files[*i].pieces.at(0).offset;
    damage.offset = *s.set.files[*i].raw.data_offset;
    damage.met = sound.edit.deleted.count(*i) || sound.edit.zeroed.count(*i) ||
                 sound.edit.replaced.count(*i) || sound.edit.added.count(damage.now);
    return sound;
}

Expected expected_outcome(const Scenario& s, const BuiltSet& built, const FileTable& table) {
    switch (s.command) {
        case 'r':
            return at_damage(s, built, expect_replace(s, table, 'k', "in/", s.quiet));
        case 'a':
            return at_damage(s, built, expect_add(s, table));
        default:
            return at_damage(s, built, expect_remove(s, table));
    }
}

std::string without(std::string text, const std::string& part) {
    for (std::size_t at; (at = text.find(part)) != std::string::npos;) text.erase(at, part.size());
    return text;
}

// Whether `part` is the first whole lines of `text`.
bool first_lines_of(const std::string& part, const std::string& text) {
    return text.starts_with(part) && (part.empty() || part.back() == '\n');
}

// The volumes of a set built without the format's signature must keep it through an edit.
// They get the signature while the set is read back, so that the round trip's listing and
// extraction draw no warning, and lose it again for what follows.
void set_volume_signatures(const EditRun& run, std::uint32_t from, std::uint32_t to) {
    for (const fs::path& path : run.built.volumes) {
        Bytes bytes = read_file_bytes(path);
        ASSERT_EQ(get_u32(bytes, 0), from) << path;
        put_u32(bytes, 0, to);
        write_file_bytes(path, bytes);
    }
}

// The damaged entry, which an edit passed by, gets its real data offset while the set is read
// back, and its damage again for what follows.
void set_data_offset(const fs::path& header, std::uint32_t file, std::uint64_t from,
                     std::uint64_t to) {
    Bytes bytes = read_file_bytes(header);
    // The file table lies at descriptor + 12 of the descriptor, the entries at file table + 44
    // of it; the data offset is at byte 18 of an entry.
    const std::size_t descriptor = decode_block(bytes).descriptor_offset;
    const std::size_t entries =
        descriptor + get_u32(bytes, descriptor + 12) + get_u32(bytes, descriptor + 44);
    const std::size_t field = entries + ENTRY_SIZE * file + 18;
    ASSERT_EQ(get_u64(bytes, field), from) << "file " << file;
    put_u64(bytes, field, to);
    write_file_bytes(header, bytes);
}

// Runs the tool on the set and checks what it came to against `expected`.
void expect_run(EditRun& run, const std::vector<std::string>& words, bool quiet,
                const Expected& expected) {
    const fs::path dir = run.built.header.parent_path();
    const DirectoryFiles files_before = files_in(dir);
    run.result = run_tool(words, dir);
    const std::string err = without(run.result.err, NOT_A_CAB);
    const std::string banner = quiet ? BANNER_QUIET : BANNER;
    const std::optional<Expected::Damage>& damage = expected.damage;
    if (damage && damage->met && expected.code == 0) {
        EXPECT_EQ(run.result.exit_code, 27) << "the edit changes the damaged entry";
    }
    if (damage && run.result.exit_code == 27) {
        EXPECT_TRUE(first_lines_of(run.result.out, native_path(expected.out))) << run.result.out;
        EXPECT_TRUE(
            err.starts_with(banner) && err.ends_with(CATCH_ALL) &&
            err.size() >= banner.size() + CATCH_ALL.size() &&
            first_lines_of(err.substr(banner.size(), err.size() - banner.size() - CATCH_ALL.size()),
                           native_path(expected.err)))
            << err;
        EXPECT_TRUE(files_in(dir) == files_before) << "the set changed";
        return;
    }
    EXPECT_EQ(run.result.exit_code, expected.code);
    EXPECT_EQ(run.result.out, native_path(expected.out));
    EXPECT_EQ(err, banner + native_path(expected.err));
    if (!expected.changes) {
        EXPECT_TRUE(files_in(dir) == files_before) << "the set changed";
        return;
    }
    const DirectoryFiles files_after = files_in(dir);
    EXPECT_EQ(files_after.count("data1.hdr-journal"), 0u);
    EXPECT_EQ(files_after.count("data1.hdr-new"), 0u);
    const std::uint32_t signature = run.desc.volume_signature;
    if (signature != SIGNATURE) set_volume_signatures(run, signature, SIGNATURE);
    if (damage) set_data_offset(run.built.header, damage->now, damage->offset, damage->real_offset);
    const ReadBackSet after = expect_round_trip(run, expected.edit);
    if (damage) set_data_offset(run.built.header, damage->now, damage->real_offset, damage->offset);
    if (signature != SIGNATURE) set_volume_signatures(run, SIGNATURE, signature);
    if (::testing::Test::HasFailure()) return;
    for (const auto& [i, flags] : expected.flags) EXPECT_EQ(after.files[i].entry.flags, flags) << i;
    for (std::size_t g = 0; g < expected.ranges.size(); ++g) {
        EXPECT_EQ(after.groups.at(g).first_file, expected.ranges[g].first) << "group " << g;
        EXPECT_EQ(after.groups.at(g).last_file, expected.ranges[g].second) << "group " << g;
    }
}

// The set as it now lies on disk becomes the one the next run is checked against: each
// file's plain bytes without the chains that lead to them, the file table and every byte.
void take_as_built(EditRun& run, const std::map<std::uint32_t, Bytes>& replaced) {
    std::vector<Bytes> data;
    for (std::uint32_t i = 0; i < run.desc.files.size(); ++i) {
        auto r = replaced.find(i);
        data.push_back(r != replaced.end() ? r->second : built_data(run.desc, i));
    }
    for (std::uint32_t i = 0; i < run.desc.files.size(); ++i) {
        run.desc.files[i].data = data[i];
        run.desc.files[i].shares_data_of.reset();
    }
    run.before = read_file_table(read_file_bytes(run.built.header));
    run.files_before = set_snapshot(run.built);
}

std::string command_line(const std::vector<std::string>& words) {
    std::string line;
    for (const std::string& word : words) line += " " + word;
    return line;
}

// Builds the scenario in `dir`, runs it (after the preparing run, which is checked too)
// and returns the exit code of the command.
int run_scenario(const Scenario& s, const fs::path& dir) {
    EditRun run;
    run.desc = s.set;
    run.built = write_set(s.set, dir);
    run.before = read_file_table(read_file_bytes(run.built.header));
    run.files_before = set_snapshot(run.built);
    for (const auto& [path, content] : s.disk_files) {
        fs::create_directories((dir / path).parent_path());
        write_file_bytes(dir / path, content.bytes);
        EXPECT_TRUE(set_file_seconds(dir / path, DEFAULT_SECONDS));
    }
    if (s.prepared) {
        SCOPED_TRACE("the preparing r");
        const Expected prepare =
            at_damage(s, run.built, expect_replace(s, run.before, 'p', "pre/", true));
        expect_run(run, {"r", "-o", "data1.hdr", "*p?.dat", "pre/"}, true, prepare);
        if (::testing::Test::HasFailure()) return -1;
        if (prepare.changes && run.result.exit_code == 0) take_as_built(run, prepare.edit.replaced);
    }
    const Expected expected = expected_outcome(s, run.built, run.before);
    expect_run(run, s.words, s.quiet, expected);
    return run.result.exit_code;
}

TEST(GeneratedEdits, ReadBackAsEachCommandShouldLeaveTheSet) {
    Rng rng(20261216);
    std::map<std::string, int> met;  // what the rounds came to, for the record
    for (int round = 0; round < 250; ++round) {
        const Scenario s = random_scenario(rng);
        SCOPED_TRACE("round " + std::to_string(round) + ":" + command_line(s.words) +
                     (s.prepared ? " (prepared)" : ""));
        // The data codec on one thread and on several, which must store the same bytes.
        const ThreadSetting threads(round % 2 ? 1 : 3);
        TempDir dir;
        const int code = run_scenario(s, dir.path());
        if (HasFailure()) return;
        ++met[s.words[0] + " " + std::to_string(code)];
        if (s.prepared && code == 0) ++met["prepared " + s.words[0]];
        if (damaged_entry(s.set) && code == 0) ++met["damage passed by"];
    }
    // The rounds met every command, r's stop at a missing disk file, damage that stops an
    // edit and damage that an edit passes by, and each command after a preparing r.
    for (const char* seen :
         {"d 0", "z 0", "r 0", "r 2", "a 0", "d 27", "z 27", "r 27", "a 27", "damage passed by",
          "prepared d", "prepared z", "prepared r", "prepared a"})
        EXPECT_GT(met[seen], 0) << seen;
}

}  // namespace
}  // namespace is6cab::testing
