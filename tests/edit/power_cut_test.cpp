// Edits stopped by a power cut. Each edit runs once in this process while the platform's hooks
// record every call; a simulated disk replays them and gives what a cut could leave after any
// of them: what a sync covered survives, and of what none covered all, nothing or a part. Every
// such state is put in a fresh folder and opened with `l` (in this process too: there are
// hundreds of states, and Wine takes about a quarter of a second to start a program), after
// which the folder must hold exactly the set as it was before the edit or exactly as the edit
// leaves it, byte for byte and name for name, with no journal or new catalogue beside it.

#include <random>

#include "edit/interrupted_edits.hpp"
#include "edit/simulated_disk.hpp"

namespace is6cab::testing {
namespace {

namespace fs = std::filesystem;

struct CutState {
    DirectoryFiles files;
    std::string how;  // the first cut found to leave it
};

struct CutWay {
    Unsynced unsynced;
    const char* name;
};

// Every state a cut can leave during the recorded calls, before the first and after each that
// changed the folder, in each of `ways`.
std::vector<CutState> cut_states(SimulatedDisk disk, const std::vector<RecordedCall>& calls,
                                 const std::vector<CutWay>& ways, std::uint32_t seed) {
    std::map<DirectoryFiles, std::string> found;
    std::mt19937 rng(seed);
    const auto cut = [&](const std::string& when) {
        for (const CutWay& way : ways)
            found.emplace(disk.after_cut(way.unsynced, rng),
                          when + ", unsynced changes " + way.name);
    };
    int change = 0;
    cut("before the first call");
    for (const RecordedCall& call : calls) {
        if (!disk.apply(call)) continue;
        ++change;
        std::string what = kind_name(call.kind) + std::string(" of ") + disk.name_of(call);
        if (call.kind == IoCallKind::write)
            what += " at " + std::to_string(call.offset) + ", " +
                    std::to_string(call.bytes.size()) + " bytes";
        if (call.kind == IoCallKind::truncate) what += " to " + std::to_string(call.length);
        cut("after change " + std::to_string(change) + " (" + what + ")");
    }
    std::vector<CutState> states;
    for (auto& [files, how] : found) states.push_back({files, how});
    return states;
}

// Runs each edit once, recording, and opens every state a cut in one of `ways` leaves.
void expect_every_cut_recovered(const std::vector<CutWay>& ways) {
    std::uint32_t seed = 20261219;
    for (const InterruptedEdit& edit : interrupted_edits()) {
        SCOPED_TRACE(edit.name);
        TempDir temp;
        const fs::path work = fs::weakly_canonical(temp.path()) / "set";
        const EditFolder folder(edit, work);
        folder.prepare();
        const DirectoryFiles before = files_in(work);
        const SimulatedDisk disk(work);

        CallRecorder recorder(work);
        InProcessResult done;
        {
            const ScopedIoHooks hooks(recorder);
            done = run_in_process(work, edit.words);
        }
        ASSERT_EQ(done.code, 0) << done.err;
        const DirectoryFiles after = files_in(work);
        ASSERT_FALSE(after == before);
        const std::vector<RecordedCall> calls = recorder.calls();
        {
            // The replay, every change kept, is what the run left.
            SimulatedDisk replayed = disk;
            for (const RecordedCall& call : calls) replayed.apply(call);
            ASSERT_TRUE(replayed.now() == after) << "the replay differs from the run";
        }

        const std::vector<CutState> states = cut_states(disk, calls, ways, seed++);
        for (const CutState& state : states) {
            SCOPED_TRACE(state.how);
            TempDir cut;
            for (const auto& [name, bytes] : state.files) write_file_bytes(cut / name, bytes);
            InProcessResult opened = run_in_process(cut.path(), {"l", "-o", "data1.hdr"});
            std::erase(opened.err, '\r');  // the CR of each line end in Windows' text mode
            EXPECT_EQ(opened.code, 0) << opened.err;
            const DirectoryFiles now = files_in(cut.path());
            const bool as_before = now == before;
            EXPECT_TRUE(as_before || now == after) << "neither the set before nor after\n"
                                                   << opened.err;
            if (opened.code != 0 || !(as_before || now == after)) continue;
            // A journal left is applied, and said so once; nothing else is said.
            const std::string told = state.files.count(JOURNAL) ? recovered_line(!as_before) : "";
            EXPECT_EQ(opened.err, BANNER_QUIET + told);
        }
        // Each edit has several syncs, so its cuts leave many different states.
        EXPECT_GT(states.size(), 10u);
    }
}

TEST(PowerCut, LeavesTheSetAsBeforeOrAsAfterTheEdit) {
    // Two draws of the changes kept in order at each cut.
    expect_every_cut_recovered({{Unsynced::lost, "all lost"},
                                {Unsynced::kept, "all kept"},
                                {Unsynced::kept_in_order, "kept in order"},
                                {Unsynced::kept_in_order, "kept in order"}});
}

TEST(PowerCut, LeavesTheSetAsBeforeOrAsAfterWhenUnsyncedWritesLandOutOfOrder) {
    expect_every_cut_recovered(
        {{Unsynced::partly_kept, "partly kept"}, {Unsynced::partly_kept, "partly kept"}});
}

}  // namespace
}  // namespace is6cab::testing
