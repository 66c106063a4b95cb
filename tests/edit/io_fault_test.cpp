// Edits whose calls fail. Each edit runs in this process once to count the calls by which it
// reads or changes files, then once for each n with the n-th call failing (EIO at every n, a
// sample with ENOSPC). A run that fails must say why and leave the set as it was; a run that
// ends well must leave it as the edit does, or, when the failure came after the new catalogue
// was in place, say once that the next command finishes the edit and keep the journal for it.
// Where a rollback itself failed and left the journal, the next command undoes the edit. No
// message is printed twice, and every error number a message gives is the one the call failed
// with.

#include <random>
#include <regex>
#include <set>

#include "edit/interrupted_edits.hpp"
#include "support/native_path.hpp"

namespace is6cab::testing {
namespace {

namespace fs = std::filesystem;

std::string warning_left_to_finish(int error) {
    return "WARNING: the edit of data1.hdr is in place; the next command on the set finishes it "
           "(error code " +
           std::to_string(error) + ")\n";
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// What one run with a failing call said: every error number in it is the injected one, and
// no line of it comes twice.
void expect_told_once(const InProcessResult& run, int error) {
    const std::regex code(R"(error code (\d+))");
    for (std::sregex_iterator it(run.err.begin(), run.err.end(), code), end; it != end; ++it)
        EXPECT_EQ((*it)[1].str(), std::to_string(error)) << run.err;
    std::set<std::string> lines;
    std::istringstream in(run.err);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) {
            EXPECT_TRUE(lines.insert(line).second) << "told twice: " << line;
        }
}

// The next command on the set, without failures: it finds the journal a run left, applies it
// and leaves the set as `expected`.
void expect_next_command_finishes(const fs::path& work, const DirectoryFiles& expected,
                                  bool completed) {
    const ToolResult next = run_tool({"l", "-o", "data1.hdr"}, work);
    EXPECT_EQ(next.exit_code, 0) << next.err;
    EXPECT_EQ(next.err, native_path(BANNER_QUIET + recovered_line(completed)));
    EXPECT_TRUE(files_in(work) == expected) << "the next command left neither state";
}

// Makes the n-th call of each edit fail with `error`, for every n that `chosen(n, calls)`
// takes, or every call from the n-th on with `from_then_on`.
template <typename Chosen>
void expect_failing_calls_handled(int error, bool from_then_on, Chosen chosen) {
    for (const InterruptedEdit& edit : interrupted_edits()) {
        SCOPED_TRACE(edit.name);
        TempDir temp;
        const fs::path work = fs::weakly_canonical(temp.path()) / "set";
        const EditFolder folder(edit, work);
        folder.prepare();
        const DirectoryFiles before = files_in(work);
        FailingCall counter(0, 0);
        InProcessResult clean;
        {
            const ScopedIoHooks hooks(counter);
            clean = run_in_process(work, edit.words);
        }
        ASSERT_EQ(clean.code, 0) << clean.err;
        const DirectoryFiles after = files_in(work);
        ASSERT_FALSE(after == before);
        const std::uint64_t calls = counter.count();

        int failed_runs = 0, finished_later = 0, journal_left = 0;
        for (std::uint64_t n = 1; n <= calls; ++n) {
            if (!chosen(n, calls)) continue;
            folder.prepare();
            FailingCall failing(n, error, from_then_on);
            InProcessResult run;
            {
                const ScopedIoHooks hooks(failing);
                run = run_in_process(work, edit.words);
            }
            // Threads may order the calls differently from the count's run, never fewer.
            if (!failing.failed()) continue;
            SCOPED_TRACE("call " + std::to_string(n) + " of " + std::to_string(calls) + " (" +
                         kind_name(*failing.failed()) + ") failing with " + std::to_string(error));
            expect_told_once(run, error);
            const DirectoryFiles now = files_in(work);
            if (run.code != 0) {
                ++failed_runs;
                EXPECT_NE(run.err, clean.err) << "a failed run says why";
                if (now == before) continue;
                // Only a rollback that failed leaves anything, and then it leaves the journal.
                // With one call failing the rollback's own calls all succeed.
                EXPECT_TRUE(from_then_on) << "a rollback that met no failure left the set "
                                             "otherwise\n"
                                          << run.err;
                EXPECT_TRUE(now.count(JOURNAL)) << "exit code " << run.code << "\n" << run.err;
                ++journal_left;
                expect_next_command_finishes(work, before, false);
                continue;
            }
            EXPECT_EQ(run.out, native_path(clean.out));
            const std::size_t warned = occurrences(run.err, "WARNING: the edit of");
            EXPECT_LE(warned, 1u) << run.err;
            if (warned == 0) {
                // A failure the edit could do without: removing a file that was not there, or
                // a read that was to find the end of a file and is asked again.
                EXPECT_TRUE(now == after) << "a run that ended well left the set otherwise\n"
                                          << run.err;
                const IoCallKind kind = *failing.failed();
                EXPECT_TRUE(kind == IoCallKind::remove || kind == IoCallKind::read ||
                            kind == IoCallKind::open)
                    << "a failure that changed nothing was let pass";
                continue;
            }
            ++finished_later;
            EXPECT_NE(run.err.find(warning_left_to_finish(error)), std::string::npos) << run.err;
            EXPECT_TRUE(now.count(JOURNAL)) << "the journal is kept for the next command";
            expect_next_command_finishes(work, after, true);
        }
        // Every edit meets failures before its commit and after it.
        EXPECT_GT(failed_runs, 0);
        EXPECT_GT(finished_later, 0);
        // A rollback meets the failures too when they go on.
        if (from_then_on) {
            EXPECT_GT(journal_left, 0);
        }
    }
}

TEST(FailingCall, EndsTheEditAllOrNothingWithEio) {
    expect_failing_calls_handled(EIO, false, [](std::uint64_t, std::uint64_t) { return true; });
}

TEST(FailingCall, EndsTheEditAllOrNothingWithEnospc) {
    // A sample: a quarter of the calls, and the last few, which come after the commit.
    std::mt19937 rng(20261219);
    expect_failing_calls_handled(ENOSPC, false, [&](std::uint64_t n, std::uint64_t calls) {
        return n + 6 > calls || std::bernoulli_distribution(0.25)(rng);
    });
}

TEST(FailingCall, EndsTheEditAllOrNothingWhenEveryCallFromTheNthFails) {
    // A disk that has gone: the rollback fails as well and leaves the journal to the next
    // command. Half the calls, and the last few.
    std::mt19937 rng(20261220);
    expect_failing_calls_handled(EIO, true, [&](std::uint64_t n, std::uint64_t calls) {
        return n + 6 > calls || std::bernoulli_distribution(0.5)(rng);
    });
}

}  // namespace
}  // namespace is6cab::testing
