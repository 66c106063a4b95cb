// The one-pass edits against the per-file reference: on many generated sets (files in one to
// three volumes, split files, link chains, zero-size files that share a start, vacant
// entries, entries without data), `d`, `z`, `r` and `a` of a random selection leave the
// header and every volume byte for byte as removing the files one at a time does, with the
// same output, messages and exit code, also when `r` stops at a missing disk file.

#include <cstdio>
#include <optional>
#include <stdexcept>

#include "cli/entry.hpp"
#include "edit/edit_support.hpp"
#include "support/choices.hpp"
#include "support/working_directory.hpp"

namespace is6cab::testing {
namespace {

Bytes random_content(Rng& rng) {
    switch (below(rng, 4)) {
        case 0:
            return {};
        case 1:
            return pseudo_random_bytes(1 + below(rng, 3000), rng());
        default:
            return text_lines("line " + std::to_string(rng()),
                              1 + static_cast<int>(below(rng, 150)));
    }
}

// A command on a generated set, with the disk files it reads. `prepare`, when given, runs
// first (per file) on both copies, so that replaced data lies behind the rest and later
// removals meet their files out of table order.
struct Scenario {
    SetSpec set{};
    std::map<std::string, Bytes> disk_files{};
    std::vector<std::string> prepare{};
    std::vector<std::string> words{};
};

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

// `through`: the file runs from volume 1 through the whole of volume 2 into volume 3. With
// `beside_through`, another file does so, and this one keeps out of volume 2.
FileSpec data_file(Rng& rng, std::string name, std::uint16_t volumes, bool through,
                   bool beside_through) {
    FileSpec file{.name = std::move(name), .directory = static_cast<std::uint16_t>(below(rng, 2))};
    file.data = chance(rng, 20) ? Bytes{} : random_content(rng);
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
        // Volumes that do not look like the format's draw a warning at every reading of their
        // block.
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
        // Now and then an entry whose data the catalogue places past the end of its volume:
        // the edit that meets it stops with the catch-all, the entries before it done.
        if (chance(rng, 6)) {
            FileSpec& file = set.files[below(rng, count)];
            if (!file.vacant && !file.no_data && !file.shares_data_of && !file.data.empty() &&
                file.split.empty())
                file.raw.data_offset = 1 << 20;
        }
        try {
            build_set(set);  // two split files may want the same end of a volume
            return set;
        } catch (const std::invalid_argument&) {
        }
    }
}

bool has_tag(const std::string& name, char tag) {
    return name.size() > 6 && (name[name.size() - 6] == tag || name[name.size() - 5] == tag);
}

Scenario random_scenario(Rng& rng) {
    Scenario s;
    s.set = random_set(rng);
    if (chance(rng, 40)) {
        s.prepare = {"is6cab", "r", "-o", "data1.hdr", "*p?.dat", "pre/"};
        for (const FileSpec& file : s.set.files)
            s.disk_files["pre/" + file.name] = random_content(rng);
    }
    const char command = "dzra"[below(rng, 4)];
    switch (command) {
        case 'd':
        case 'z':
            s.words = {"is6cab", std::string(1, command), "data1.hdr", "*k.dat"};
            break;
        case 'r':
            s.words = {"is6cab", "r", "data1.hdr", "*k.dat", "in/"};
            for (const FileSpec& file : s.set.files)
                if (has_tag(file.name, 'k') && !chance(rng, 8))
                    s.disk_files["in/" + file.name] = random_content(rng);
            break;
        default: {
            const std::size_t group = below(rng, static_cast<std::uint32_t>(s.set.groups.size()));
            s.words = {"is6cab", "a", "-g" + s.set.groups[group].name, "data1.hdr", "in/*k.dat"};
            for (const FileSpec& file : s.set.files)
                if (has_tag(file.name, 'k')) s.disk_files["in/" + file.name] = random_content(rng);
            for (std::uint32_t i = 0, n = below(rng, 3); i < n; ++i)
                s.disk_files["in/new" + std::to_string(i) + "k.dat"] = random_content(rng);
        }
    }
    if (chance(rng, 15)) s.words.insert(s.words.begin() + 2, "-o");
    return s;
}

struct Outcome {
    int code = 0;
    std::string out{};
    std::string err{};
    std::map<std::string, Bytes> files{};  // the header and every volume, by name
};

Outcome run_scenario(const Scenario& s, const std::filesystem::path& dir, EditPass pass) {
    write_set(s.set, dir);
    // The same time on every disk file of every run, for the times that `a` records.
    static const auto time = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
    for (const auto& [path, bytes] : s.disk_files) {
        std::filesystem::create_directories((dir / path).parent_path());
        write_file_bytes(dir / path, bytes);
        std::filesystem::last_write_time(dir / path, time);
    }
    const WorkingDirectory in(dir);
    Outcome outcome;
    if (!s.prepare.empty()) {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        run_program(s.prepare, EditPass::per_file);
        ::testing::internal::GetCapturedStdout();
        ::testing::internal::GetCapturedStderr();
    }
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    outcome.code = run_program(s.words, pass);
    outcome.out = ::testing::internal::GetCapturedStdout();
    outcome.err = ::testing::internal::GetCapturedStderr();
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().filename().string().rfind("data", 0) == 0)
            outcome.files[entry.path().filename().string()] = read_file_bytes(entry.path());
    return outcome;
}

std::string command_line(const std::vector<std::string>& words) {
    std::string line;
    for (const std::string& word : words) line += " " + word;
    return line;
}

// Runs the scenario both ways; returns the exit code.
int expect_same_outcome(const Scenario& s) {
    TempDir one_pass, per_file;
    const Outcome got = run_scenario(s, one_pass.path(), EditPass::one_pass);
    const Outcome want = run_scenario(s, per_file.path(), EditPass::per_file);
    EXPECT_EQ(got.code, want.code);
    EXPECT_EQ(got.out, want.out);
    EXPECT_EQ(got.err, want.err);
    EXPECT_EQ(got.files.size(), want.files.size());
    for (const auto& [name, bytes] : want.files)
        EXPECT_TRUE(got.files.count(name) && got.files.at(name) == bytes) << name;
    return want.code;
}

TEST(OnePassEdit, LeavesTheSetAsThePerFileReferenceDoes) {
    Rng rng(20261216);
    std::map<std::string, int> exit_codes;  // what the scenarios came to, for the record
    for (int round = 0; round < 400; ++round) {
        const Scenario s = random_scenario(rng);
        SCOPED_TRACE("round " + std::to_string(round) + ":" + command_line(s.words));
        const int code = expect_same_outcome(s);
        if (HasFailure()) return;
        ++exit_codes[s.words[1] + " " + std::to_string(code)];
    }
    // The rounds met every command, r's stop at a missing disk file and damage.
    for (const char* seen : {"d 0", "z 0", "r 0", "r 2", "a 0", "d 27", "r 27"})
        EXPECT_GT(exit_codes[seen], 0) << seen;
}

// The removal that finds the damage changes nothing, not even the block of the volume that
// its data continued into; the removal before it is carried out.
TEST(OnePassEdit, StopsAtDamageWithTheRemovalsBeforeItDone) {
    Scenario s;
    FileSpec split{
        .name = "x1k.dat", .data = pseudo_random_bytes(600, 2), .storage = Storage::plain};
    split.split = {200};
    FileSpec damaged{.name = "y2n.dat",
                     .data = pseudo_random_bytes(300, 3),
                     .storage = Storage::plain,
                     .volume = 2};
    damaged.raw.data_offset = 1 << 20;
    s.set.files = {
        {.name = "w0k.dat", .data = pseudo_random_bytes(500, 1), .storage = Storage::plain},
        split,
        damaged};
    s.set.groups = {{.name = "All", .first_file = 0, .last_file = 2}};
    s.words = {"is6cab", "d", "data1.hdr", "*k.dat"};
    EXPECT_EQ(expect_same_outcome(s), 27);
}

}  // namespace
}  // namespace is6cab::testing
