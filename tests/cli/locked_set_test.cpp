// Commands on a set that another process holds: the test holds the lock on the header file
// itself, as a running command would, and runs the real tool beside it. A command the lock
// keeps out ends at once with exit code 27 and one message, having read and changed nothing;
// readers share the set.

#include <cctype>
#include <chrono>
#include <thread>

#include "edit/edit_support.hpp"
#include "support/held_lock.hpp"
#include "support/posix_calls.hpp"

namespace is6cab::testing {
namespace {

namespace fs = std::filesystem;

const std::string IN_USE = "\nThe set data1.hdr is in use by another command\n";

using Words = std::vector<std::string>;

const std::vector<Words> READERS = {
    {"l", "data1.hdr"},
    {"g", "data1.hdr"},
    {"c", "data1.hdr"},
    {"t", "data1.hdr"},
    {"e", "data1.hdr", "*", "out/"},
    {"x", "data1.hdr", "*", "out/"},
    {"i", "data1.hdr", "*"},
};

const std::vector<Words> EDITS = {
    {"r", "data1.hdr", "readme.txt", "in/"}, {"d", "data1.hdr", "last.txt"},
    {"z", "data1.hdr", "last.txt"},          {"s", "data1.hdr"},
    {"a", "-gMain", "data1.hdr", "in/*"},
};

std::string joined(const Words& words) {
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
    return text;
}

// The two-volume set with a disk file for r and a: the directory, and what lay in it.
struct SetDir {
    TempDir dir;
    DirectoryFiles before;
    explicit SetDir(const std::string& header_name = "data1.hdr") {
        write_set(two_volume_set(), dir.path());
        if (header_name != "data1.hdr") fs::rename(dir / "data1.hdr", dir / header_name);
        put_dated_files(dir / "in", {{"readme.txt", text_lines("new readme", 40)}});
        before = files_in(dir.path());
    }
    fs::path header() const { return dir / "data1.hdr"; }
    // Only what was there: no journal, no new catalogue, no output.
    void expect_untouched() const {
        EXPECT_TRUE(files_in(dir.path()) == before);
        EXPECT_FALSE(fs::exists(dir / "out"));
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()),
                  static_cast<long>(before.size()) + 1);  // and "in"
    }
};

void expect_in_use(const ToolResult& result, const std::string& message = IN_USE) {
    EXPECT_EQ(result.exit_code, 27);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, BANNER + message);
}

TEST(LockedSet, ACommandTheLockKeepsOutEndsAtOnce) {
    struct Case {
        LockKind held;
        const std::vector<Words>& commands;
    };
    for (const Case& c : {Case{LockKind::shared, EDITS}, Case{LockKind::exclusive, EDITS},
                          Case{LockKind::exclusive, READERS}}) {
        for (const Words& words : c.commands) {
            SCOPED_TRACE(joined(words) +
                         (c.held == LockKind::shared ? " beside a reader" : " beside an edit"));
            SetDir set;
            HeldLock other(set.header(), c.held);
            expect_in_use(run_tool(words, set.dir.path()));
            set.expect_untouched();
        }
    }
}

// Readers beside a reader run exactly as they would alone.
TEST(LockedSet, ReadersShareTheSet) {
    for (const Words& words : READERS) {
        SCOPED_TRACE(joined(words));
        SetDir alone, shared;
        const ToolResult expected = run_tool(words, alone.dir.path());
        ASSERT_EQ(expected.exit_code, 0) << expected.err;
        HeldLock other(shared.header(), LockKind::shared);
        const ToolResult result = run_tool(words, shared.dir.path());
        EXPECT_EQ(result.exit_code, expected.exit_code);
        EXPECT_EQ(result.out, expected.out);
        EXPECT_EQ(result.err, expected.err);
        if (fs::exists(alone.dir / "out")) {
            EXPECT_TRUE(files_in(shared.dir / "out") == files_in(alone.dir / "out"));
        }
    }
}

// Only one run recovers an interrupted edit: a reader that finds a journal while another
// reader holds the set leaves the journal as it is; alone, it recovers the edit.
TEST(LockedSet, AJournalIsRecoveredOnlyByARunThatHoldsTheSetAlone) {
    SetDir set;
    const Bytes journal = journal_cut_short();
    write_file_bytes(set.dir / "data1.hdr-journal", journal);
    set.before = files_in(set.dir.path());
    for (const Words& words : READERS) {
        SCOPED_TRACE(joined(words));
        HeldLock other(set.header(), LockKind::shared);
        expect_in_use(run_tool(words, set.dir.path()));
        set.expect_untouched();
    }
    const ToolResult recovered = run_tool({"l", "-o", "data1.hdr"}, set.dir.path());
    EXPECT_EQ(recovered.exit_code, 0);
    EXPECT_EQ(recovered.err,
              BANNER_QUIET + "Recovered an interrupted edit of data1.hdr (rolled back)\n");
    EXPECT_FALSE(fs::exists(set.dir / "data1.hdr-journal"));
}

// An edit puts its new catalogue in place by renaming a new file over the header: the lock
// that guards the set is the one on the file the header's name leads to now. The old header
// goes to a name of its own first, as where the system cannot rename over a file that is open.
TEST(LockedSet, TheLockIsOnTheHeaderInPlace) {
    SetDir set;
    const ToolResult expected = run_tool({"l", "data1.hdr"}, set.dir.path());
    ASSERT_EQ(expected.exit_code, 0);
    const fs::path fresh = set.dir / "data1.hdr-new";
    fs::copy_file(set.header(), fresh);
    {
        HeldLock on_old(set.header(), LockKind::exclusive);
        fs::rename(set.header(), set.dir / "data1.hdr-old");
        fs::rename(fresh, set.header());
        set.before = files_in(set.dir.path());
        const ToolResult listed = run_tool({"l", "data1.hdr"}, set.dir.path());
        EXPECT_EQ(listed.exit_code, 0);
        EXPECT_EQ(listed.out, expected.out);
        EXPECT_EQ(listed.err, expected.err);
        const ToolResult edited = run_tool({"z", "data1.hdr", "last.txt"}, set.dir.path());
        EXPECT_EQ(edited.exit_code, 0) << edited.err;
    }
    set.before = files_in(set.dir.path());
    HeldLock on_new(set.header(), LockKind::exclusive);
    expect_in_use(run_tool({"l", "data1.hdr"}, set.dir.path()));
    set.expect_untouched();
}

// The process that strace's log (strace -f) says has stopped by SIGSTOP, once it says so; 0
// when the log shows the process ended, or names no stop after a long while.
long stopped_process(const fs::path& log) {
    const std::string stopped = " --- stopped by SIGSTOP ---";
    for (int look = 0; look < 60000; ++look) {
        const std::string text = fs::exists(log) ? read_file_text(log) : "";
        if (const auto at = text.find(stopped); at != std::string::npos) {
            const auto line = text.rfind('\n', at);
            return std::stol(text.substr(line == std::string::npos ? 0 : line + 1));
        }
        if (text.find("+++ exited with") != std::string::npos) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Never seen to stop: the traced process (named first in the log) goes, so that nothing
    // waits for it.
    const std::string text = fs::exists(log) ? read_file_text(log) : "";
    if (!text.empty() && std::isdigit(static_cast<unsigned char>(text[0])))
        send_signal(std::stol(text), ProcessSignal::end);
    return 0;
}

// A command that locked the header just as an edit renamed a new one into place holds a lock
// that guards nothing: it takes the lock again on the header now in place. The tool is
// stopped right after its lock call, the header is replaced and the new one held, and the
// tool goes on.
TEST(LockedSet, ALockOnAHeaderRenamedAwayIsTakenAgain) {
    const std::string strace = usable_strace();
    if (strace.empty()) GTEST_SKIP() << "strace cannot trace here (scripts/setup.sh installs it)";
    SetDir set;
    TempDir logs;
    const fs::path log = logs / "strace.log";
    ToolResult result;
    std::thread tool([&] {
        result = run_program(strace,
                             tool_under_strace({"-f", "-o", log.string(), "-e", "trace=flock", "-e",
                                                "inject=flock:signal=SIGSTOP:when=1"},
                                               {"l", "data1.hdr"}),
                             set.dir.path());
    });
    const long stopped = stopped_process(log);
    EXPECT_NE(stopped, 0) << read_file_text(log);
    fs::copy_file(set.header(), set.dir / "data1.hdr-new");
    fs::rename(set.dir / "data1.hdr-new", set.header());
    set.before = files_in(set.dir.path());
    {
        HeldLock on_new(set.header(), LockKind::exclusive);
        if (stopped != 0) send_signal(stopped, ProcessSignal::go_on);
        tool.join();
    }
    expect_in_use(result);
    set.expect_untouched();
}

// The lock is taken on the file the header opens as: in another letter case, through a
// symbolic link; and the message names the header as every other message does.
TEST(LockedSet, TheLockIsOnTheFileTheHeaderOpensAs) {
    {
        SetDir set("DATA1.HDR");
        HeldLock other(set.dir / "DATA1.HDR", LockKind::exclusive);
        expect_in_use(run_tool({"l", "data1.hdr"}, set.dir.path()),
                      "\nThe set DATA1.HDR is in use by another command\n");
        set.expect_untouched();
    }
    SetDir set;
    fs::create_directory(set.dir / "real");
    fs::rename(set.header(), set.dir / "real" / "data1.hdr");
    fs::create_symlink("real/data1.hdr", set.header());
    set.before = files_in(set.dir.path());
    HeldLock other(set.dir / "real" / "data1.hdr", LockKind::shared);
    expect_in_use(run_tool({"d", "data1.hdr", "last.txt"}, set.dir.path()));
    EXPECT_TRUE(files_in(set.dir.path()) == set.before);
    EXPECT_TRUE(files_in(set.dir / "real").size() == 1);
}

// A header that cannot be opened is reported as before, also with a journal beside it: none,
// or (`fifo`) a FIFO, which is not waited on.
void expect_reported_as_before(bool fifo) {
    for (const Words& words : {Words{"l", "data1.hdr"}, Words{"d", "data1.hdr", "last.txt"}}) {
        SCOPED_TRACE(joined(words));
        SetDir set;
        fs::remove(set.header());
        if (fifo) {
            ASSERT_TRUE(make_fifo(set.header()));
        }
        write_file_bytes(set.dir / "data1.hdr-journal", journal_cut_short());
        set.before = files_in(set.dir.path());
        const ToolResult result = run_tool(words, set.dir.path());
        EXPECT_EQ(result.exit_code, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, BANNER + "\nCould not open data1.hdr\n");
        EXPECT_TRUE(files_in(set.dir.path()) == set.before);
    }
}

TEST(LockedSet, AHeaderThatCannotBeOpenedIsReportedAsBefore) {
    expect_reported_as_before(false);
}

TEST(LockedSet, AHeaderThatIsAFifoIsReportedAsBefore) {
    expect_reported_as_before(true);
}

}  // namespace
}  // namespace is6cab::testing
