// Recoveries whose calls fail. Each edit runs once in this process while the platform's hooks
// record its calls; replayed, they give every state a kill after one of them leaves with a
// journal beside the set. Each such state is opened with `l`, once to count the calls by which
// the recovery reads or changes files, then once for each n with the n-th call failing (EIO).
// A recovery either finishes truly, saying so once, or keeps the journal and claims nothing:
// where the edit stands but cannot be finished now, the command says so in one warning, as the
// edit itself would, and lists the set as the edit leaves it; an editing command ends instead.
// The next command without failures then finishes what was left, to the same set.

#include <set>

#include "edit/interrupted_edits.hpp"
#include "edit/simulated_disk.hpp"
#include "support/native_path.hpp"

namespace is6cab::testing {
namespace {

namespace fs = std::filesystem;

const std::string LEFT_TO_FINISH =
    "WARNING: the edit of data1.hdr is in place; the next command on the set finishes it "
    "(error code 5)\n";
const std::string NOT_RECOVERED = "\nCan not recover an interrupted edit of data1.hdr: ";
const std::string JOURNAL_LEFT = "\nThe journal data1.hdr-journal is left in place\n";

// Every state that a kill after one of the calls leaves with a journal.
std::set<DirectoryFiles> killed_states(const SimulatedDisk& start,
                                       const std::vector<RecordedCall>& calls) {
    std::set<DirectoryFiles> states;
    SimulatedDisk disk = start;
    for (const RecordedCall& call : calls) {
        if (!disk.apply(call)) continue;
        DirectoryFiles now = disk.now();
        if (now.count(JOURNAL)) states.insert(std::move(now));
    }
    return states;
}

void put_state(const fs::path& dir, const DirectoryFiles& state) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const auto& [name, bytes] : state) write_file_bytes(dir / name, bytes);
}

InProcessResult run_failing(const fs::path& dir, const std::vector<std::string>& words,
                            FailingCall& failing) {
    const ScopedIoHooks hooks(failing);
    InProcessResult run = run_in_process(dir, words);
    std::erase(run.err, '\r');  // the CR of each line end in Windows' text mode
    return run;
}

TEST(FailingRecovery, FinishesTrulyOrKeepsTheJournalAndClaimsNothing) {
    const std::vector<std::string> list = {"l", "-o", "data1.hdr"};
    // An edit that changes nothing when it runs: the recovery is all it does.
    const std::vector<std::string> edit = {"d", "-o", "data1.hdr", "no such file"};
    for (const InterruptedEdit& interrupted : interrupted_edits()) {
        SCOPED_TRACE(interrupted.name);
        TempDir temp;
        const fs::path work = fs::weakly_canonical(temp.path()) / "set";
        const fs::path state_dir = fs::weakly_canonical(temp.path()) / "state";
        const EditFolder folder(interrupted, work);
        folder.prepare();
        const DirectoryFiles before = files_in(work);
        const SimulatedDisk disk(work);
        CallRecorder recorder(work);
        {
            const ScopedIoHooks hooks(recorder);
            ASSERT_EQ(run_in_process(work, interrupted.words).code, 0);
        }
        const DirectoryFiles after = files_in(work);

        int left_to_finish = 0, refused = 0;
        for (const DirectoryFiles& state : killed_states(disk, recorder.calls())) {
            put_state(state_dir, state);
            FailingCall counter(0, 0);
            const InProcessResult clean = run_failing(state_dir, list, counter);
            ASSERT_EQ(clean.code, 0) << clean.err;
            const bool committed = files_in(state_dir) == after;
            ASSERT_TRUE(committed || files_in(state_dir) == before);
            ASSERT_EQ(clean.err, native_path(BANNER_QUIET + recovered_line(committed)));

            for (std::uint64_t n = 1; n <= counter.count(); ++n) {
                put_state(state_dir, state);
                FailingCall failing(n, EIO);
                const InProcessResult run = run_failing(state_dir, list, failing);
                if (!failing.failed()) continue;
                SCOPED_TRACE(std::string(committed ? "committed" : "not committed") + ", call " +
                             std::to_string(n) + " of " + std::to_string(counter.count()) + " (" +
                             kind_name(*failing.failed()) + ") failing\n" + run.err);
                const DirectoryFiles now = files_in(state_dir);
                if (run.err.find("Recovered an interrupted edit") != std::string::npos) {
                    // Done, said once: the failure was one the recovery could do without, or
                    // came after it, in the listing, which then says why it ends.
                    EXPECT_TRUE(now == (committed ? after : before));
                    EXPECT_TRUE(run.err.starts_with(clean.err));
                    if (run.code == 0) {
                        EXPECT_EQ(run.err, clean.err);
                        EXPECT_EQ(run.out, clean.out);
                    }
                    continue;
                }
                EXPECT_TRUE(now.count(JOURNAL)) << "the journal is kept for the next command";
                if (run.code == 0) {
                    // The edit stands and lists as the edit leaves it; the rest waits.
                    EXPECT_TRUE(committed) << "only an edit in place may be left to finish";
                    EXPECT_EQ(run.err, native_path(BANNER_QUIET + LEFT_TO_FINISH));
                    EXPECT_EQ(run.out, clean.out);
                    ++left_to_finish;

                    put_state(state_dir, state);
                    FailingCall again(n, EIO);
                    const InProcessResult edited = run_failing(state_dir, edit, again);
                    EXPECT_EQ(edited.code, 27);
                    EXPECT_TRUE(edited.err.starts_with(BANNER_QUIET + NOT_RECOVERED) &&
                                edited.err.ends_with(native_path(", error code 5" + JOURNAL_LEFT)))
                        << edited.err;
                    EXPECT_TRUE(files_in(state_dir).count(JOURNAL));
                } else {
                    EXPECT_EQ(run.out, "");
                    EXPECT_EQ(run.err.find("WARNING"), std::string::npos);
                    ++refused;
                }
                // Nothing failing, the next command finishes what was left.
                FailingCall none(0, 0);
                const InProcessResult next = run_failing(state_dir, list, none);
                EXPECT_EQ(next.code, 0);
                EXPECT_EQ(next.err, clean.err);
                EXPECT_EQ(next.out, clean.out);
                EXPECT_TRUE(files_in(state_dir) == (committed ? after : before));
            }
        }
        // Every edit is killed before its commit and after it, and its recoveries meet
        // failures of both kinds.
        EXPECT_GT(refused, 0);
        EXPECT_GT(left_to_finish, 0);
    }
}

}  // namespace
}  // namespace is6cab::testing
