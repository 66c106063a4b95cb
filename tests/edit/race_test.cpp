// Commands on one set at the same time, as real processes: readers (l, x) in a loop while a
// series of edits runs, and several series of edits at once. The set's lock lets each command
// either run as if alone or end at once as "in use" (exit code 27) having changed nothing:
// no reader ever recovers a live edit, every listing and extraction that succeeds shows the
// set as it was between two edits, and the set ends as the edits that went through made it.
// The series are short and each edit is tried a bounded number of times.

#include <atomic>
#include <chrono>
#include <thread>

#include "edit/edit_support.hpp"
#include "support/native_path.hpp"

namespace is6cab::testing {
namespace {

namespace fs = std::filesystem;

const std::string IN_USE = "\nThe set data1.hdr is in use by another command\n";

// A command kept out by the lock must not wait, and gets through once the set is free; an
// edit is tried again until it does, this many times at most.
constexpr int TRIES = 200;
constexpr int STARVED = 20;

using Words = std::vector<std::string>;

struct Outcome {
    Words words;
    ToolResult result;
};

std::string described(const Outcome& outcome) {
    std::string text;
    for (const std::string& word : outcome.words) text += word + " ";
    return text + "-> " + std::to_string(outcome.result.exit_code) + "\n" + outcome.result.err;
}

bool in_use(const ToolResult& result, const std::string& banner) {
    return result.exit_code == 27 && result.out.empty() && result.err == banner + IN_USE;
}

// Every file below `dir`, by path, with its bytes.
std::map<std::string, Bytes> tree_of(const fs::path& dir) {
    std::map<std::string, Bytes> files;
    for (const auto& item : fs::recursive_directory_iterator(dir))
        if (item.is_regular_file())
            files[fs::relative(item.path(), dir).string()] = read_file_bytes(item.path());
    return files;
}

// The two-volume set with more data behind the files the edits replace, so that each edit
// moves a good part of a volume and each extraction reads for a while.
SetSpec race_set() {
    SetSpec set = two_volume_set();
    set.files[1].data = text_lines("guide", 3000);
    set.files[2].data = pseudo_random_bytes(400000, 3);
    set.files[2].split = {150000};
    return set;
}

// The set's own files in `dir`.
DirectoryFiles set_files_in(const fs::path& dir) {
    DirectoryFiles files;
    for (const char* name : {"data1.hdr", "data1.cab", "data2.cab"})
        if (fs::exists(dir / name)) files[name] = read_file_bytes(dir / name);
    return files;
}

// The replacements an edit series puts into file `name`: version k from the folder
// "<tag><k>", each of another length.
struct Series {
    std::string tag;
    std::string name;
    int count;

    std::string folder(int k) const { return tag + std::to_string(k); }
    Words words(int k) const { return {"r", "data1.hdr", name, folder(k) + "/"}; }
    Bytes data(int k) const {
        return text_lines(tag + " version " + std::to_string(k), 20 + 7 * k);
    }
    void put_disk_files(const fs::path& dir) const {
        for (int k = 1; k <= count; ++k) put_dated_files(dir / folder(k), {{name, data(k)}});
    }
};

// How the set reads after each number of edits of a series that ran alone.
struct State {
    DirectoryFiles set;
    std::string listing;
    std::map<std::string, Bytes> extracted;
};

std::vector<State> states_of(const Series& series) {
    TempDir dir;
    write_set(race_set(), dir.path());
    series.put_disk_files(dir.path());
    std::vector<State> states;
    for (int k = 0; k <= series.count; ++k) {
        State state;
        if (k > 0) {
            const ToolResult edit = run_tool(series.words(k), dir.path());
            EXPECT_EQ(edit.exit_code, 0) << edit.err;
        }
        state.set = set_files_in(dir.path());
        state.listing = run_tool({"l", "-o", "data1.hdr"}, dir.path()).out;
        EXPECT_EQ(run_tool({"x", "-o", "data1.hdr", "*", "out/"}, dir.path()).exit_code, 0);
        state.extracted = tree_of(dir / "out");
        fs::remove_all(dir / "out");
        states.push_back(std::move(state));
    }
    return states;
}

// Runs `series` with up to TRIES tries per edit, keeping each try's outcome, and stops at an
// edit that never went through. Returns how many of the edits did. Readers that run without
// a pause can hold the set between them for every try: from the STARVED-th try of an edit on,
// `starved` (when given) asks them to leave a gap until it goes through.
int run_series(const Series& series, const fs::path& dir, std::vector<Outcome>& outcomes,
               std::atomic<bool>* starved = nullptr) {
    for (int k = 1; k <= series.count; ++k) {
        bool through = false;
        for (int attempt = 0; attempt < TRIES && !through; ++attempt) {
            if (starved && attempt == STARVED) *starved = true;
            const Words words = series.words(k);
            outcomes.push_back({words, run_tool(words, dir)});
            through = outcomes.back().result.exit_code == 0;
        }
        if (starved) *starved = false;
        if (!through) return k - 1;
    }
    return series.count;
}

// An edit either went through, as alone, or was kept out.
void expect_through_or_kept_out(const Outcome& edit) {
    SCOPED_TRACE(described(edit));
    if (edit.result.exit_code == 0) {
        EXPECT_EQ(edit.result.err, native_path(BANNER));
        // the disk file read
        EXPECT_EQ(edit.result.out, native_path(edit.words[3] + edit.words[2]) + "\n");
    } else {
        EXPECT_TRUE(in_use(edit.result, BANNER));
    }
}

// The state a reader's result shows, or -1.
template <typename Shows>
int state_shown(const std::vector<State>& states, Shows shows) {
    for (std::size_t k = 0; k < states.size(); ++k)
        if (shows(states[k])) return static_cast<int>(k);
    return -1;
}

TEST(Race, ReadersBesideASeriesOfEdits) {
    const Series series{"new", "readme.txt", 10};
    const std::vector<State> states = states_of(series);
    ASSERT_EQ(states.size(), 11u);

    TempDir dir;
    write_set(race_set(), dir.path());
    series.put_disk_files(dir.path());
    std::atomic<bool> editing{true};
    std::atomic<bool> starved{false};
    constexpr int LISTERS = 1, EXTRACTORS = 4;
    // Each reader's outcomes in order, with the state each run that succeeded showed.
    std::vector<std::vector<std::pair<Outcome, int>>> read(LISTERS + EXTRACTORS);
    std::vector<std::thread> readers;
    for (int r = 0; r < LISTERS + EXTRACTORS; ++r) {
        readers.emplace_back([&, r] {
            // Each reader runs at least a few times, and on until the edits are over.
            for (int i = 0; i < 3 || editing; ++i) {
                while (starved && editing)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                if (r < LISTERS) {
                    const Words words = {"l", "-o", "data1.hdr"};
                    const ToolResult result = run_tool(words, dir.path());
                    const int shown = state_shown(
                        states, [&](const State& state) { return state.listing == result.out; });
                    read[r].push_back({{words, result}, shown});
                    continue;
                }
                const std::string out = "out" + std::to_string(r) + "-" + std::to_string(i);
                const Words words = {"x", "-o", "data1.hdr", "*", out + "/"};
                const ToolResult result = run_tool(words, dir.path());
                int shown = -2;  // nothing written
                if (fs::exists(dir / out)) {
                    const auto extracted = tree_of(dir / out);
                    shown = state_shown(
                        states, [&](const State& state) { return state.extracted == extracted; });
                    fs::remove_all(dir / out);
                }
                read[r].push_back({{words, result}, shown});
            }
        });
    }
    std::vector<Outcome> edits;
    const int done = run_series(series, dir.path(), edits, &starved);
    editing = false;
    for (std::thread& reader : readers) reader.join();

    for (const Outcome& edit : edits) expect_through_or_kept_out(edit);
    for (const auto& outcomes : read) {
        int latest = 0;  // a reader never sees the set go back
        for (const auto& [outcome, shown] : outcomes) {
            SCOPED_TRACE(described(outcome));
            if (in_use(outcome.result, BANNER_QUIET)) {
                EXPECT_EQ(shown, outcome.words[0] == "x" ? -2 : -1);
                continue;
            }
            EXPECT_EQ(outcome.result.exit_code, 0);
            EXPECT_EQ(outcome.result.err, native_path(BANNER_QUIET));  // never "Recovered ..."
            EXPECT_GE(shown, latest);
            latest = std::max(latest, shown);
        }
    }
    EXPECT_GT(done, 0);
    // The set is exactly as the edits that went through left it, and reads back so.
    EXPECT_TRUE(set_files_in(dir.path()) == states[done].set);
    EXPECT_FALSE(fs::exists(dir / "data1.hdr-journal"));
    EXPECT_FALSE(fs::exists(dir / "data1.hdr-new"));
    const ReadBackSet after = read_back_set(dir.path());
    ASSERT_EQ(after.files.size(), 5u);
    EXPECT_EQ(after.files[0].data, done == 0 ? built_data(race_set(), 0) : series.data(done));
}

// Series of edits of one set at once, each replacing a file of its own: the edits are never
// mixed, none is lost, and the set ends with the last version of each file that went in.
TEST(Race, EditsAtOnce) {
    // Files 0 (volume 1), 3 and 4 (volume 2).
    const std::vector<std::pair<std::uint32_t, Series>> series = {{0, {"first", "readme.txt", 8}},
                                                                  {3, {"second", "notes.txt", 8}},
                                                                  {4, {"third", "last.txt", 8}}};
    TempDir dir;
    EditRun run;
    run.desc = race_set();
    run.built = write_set(run.desc, dir.path());
    run.before = read_file_table(read_file_bytes(run.built.header));
    for (const auto& [index, one] : series) one.put_disk_files(dir.path());

    std::vector<std::vector<Outcome>> edits(series.size());
    std::vector<int> done(series.size());
    std::vector<std::thread> editors;
    for (std::size_t s = 0; s < series.size(); ++s)
        editors.emplace_back(
            [&, s] { done[s] = run_series(series[s].second, dir.path(), edits[s]); });
    for (std::thread& editor : editors) editor.join();

    EditExpectation expected;
    for (std::size_t s = 0; s < series.size(); ++s) {
        for (const Outcome& edit : edits[s]) expect_through_or_kept_out(edit);
        EXPECT_GT(done[s], 0);
        if (done[s] > 0) expected.replaced[series[s].first] = series[s].second.data(done[s]);
    }
    EXPECT_FALSE(fs::exists(dir / "data1.hdr-journal"));
    EXPECT_FALSE(fs::exists(dir / "data1.hdr-new"));
    expect_round_trip(run, expected);
}

}  // namespace
}  // namespace is6cab::testing
