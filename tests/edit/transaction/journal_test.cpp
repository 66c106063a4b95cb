// The journal that makes edits all or nothing: an edit that fails undoes itself with its
// usual message and exit code; a journal left by an edit that was stopped is rolled back by
// the next command that opens the set, and one that cannot be applied is left in place.

#include <cerrno>
#include <csignal>
#include <fstream>

#include "edit/edit_support.hpp"
#include "edit/transaction/byte_ranges.hpp"
#include "edit/transaction/edit_transaction.hpp"
#include "edit/transaction/journal_file.hpp"
#include "platform/path.hpp"
#include "support/held_lock.hpp"
#include "support/native_path.hpp"
#include "support/posix_calls.hpp"

namespace is6cab::testing {
namespace {

namespace fs = std::filesystem;

std::string program_form(const fs::path& path) {
    return to_internal_path(path.string());
}

struct FailingEdit {
    std::string name;
    std::vector<std::string> words;  // after the program name
    DirectoryFiles disk_files;       // in the directory "in"
    std::vector<std::string> removed;
    int exit_code;
    std::string err;        // after the banner, disk paths with '/'
    std::string program{};  // that runs the words in the set's directory; "" for the tool
};

// A fatal report part-way through an edit, after earlier files have changed the volumes,
// leaves every file of the set as it was; message and exit code are those of the report.
void expect_set_as_it_was(const FailingEdit& c) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_set(two_volume_set(), dir.path());
    for (const auto& [name, bytes] : c.disk_files) {
        fs::create_directories((dir / "in" / name).parent_path());
        write_file_bytes(dir / "in" / name, bytes);
    }
    for (const std::string& name : c.removed) fs::remove(dir / name);
    const DirectoryFiles before = files_in(dir.path());

    const ToolResult result = c.program.empty() ? run_tool(c.words, dir.path())
                                                : run_program(c.program, c.words, dir.path());
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_EQ(result.err, BANNER + native_path(c.err));
    EXPECT_TRUE(files_in(dir.path()) == before);
}

TEST(Journal, AFailedEditLeavesTheSetAsItWas) {
    const std::vector<FailingEdit> cases = {
        {"r: the second disk file is missing",
         {"r", "data1.hdr", "*", "in/"},
         {{"readme.txt", text_lines("new readme", 90)}},
         {},
         2,
         "\nCould not open in/guide.txt\n"},
        {"d: the second file's volume is missing",
         {"d", "data1.hdr", "*"},
         {},
         {"data2.cab"},
         2,
         "readme.txt\ndocs\\guide.txt\n\nCould not open data2.cab\n"},
    };
    for (const FailingEdit& c : cases) expect_set_as_it_was(c);
}

// A volume that cannot grow: the shell limits the size of the files the tool writes.
TEST(Journal, AnEditOnAFullDiskLeavesTheSetAsItWas) {
    expect_set_as_it_was(
        {"r: the volume cannot grow (a full disk)",
         {"-c", "trap '' XFSZ; ulimit -f 40; exec \"$0\" r data1.hdr '*' in/", IS6CAB_BINARY},
         {{"readme.txt", text_lines("new readme", 90)},
          {"guide.txt", pseudo_random_bytes(200000, 7)}},
         {},
         12,
         "SJiT! Can not compress in/guide.txt. Storing...\n\nCan not write to file, error "
         "code 27\n",
         "/bin/sh"});
}

// An edit stopped part-way, as a kill leaves it: volume 1's block written over, volume 2 cut
// short and grown again, nothing committed.
void stop_an_edit(const fs::path& header) {
    CabinetSet set = open_cabinet_set(program_form(header), OpenMode::read_write, std::nullopt);
    EditTransaction edit(set);
    edit.volume(1).block().volume.last_file_index = 77;
    EditedVolume& second = edit.volume(2);
    second.truncate(100);
    VolumeAppender appender = edit.begin_append(second);
    File first = *File::open(program_form(header.parent_path() / "data1.cab"), OpenMode::read_only);
    appender.copy_from(first, 0, 84);
    appender.finish(appender.end());
    edit.write_out();
}

struct StoppedEdit {
    TempDir dir;
    BuiltSet built;
    DirectoryFiles before, stopped;
    fs::path journal;

    StoppedEdit() {
        built = write_set(two_volume_set(), dir.path());
        before = files_in(dir.path());
        stop_an_edit(built.header);
        stopped = files_in(dir.path());
        journal = dir / "data1.hdr-journal";
    }
};

TEST(Journal, TheNextOpenRollsAStoppedEditBack) {
    StoppedEdit edit;
    ASSERT_TRUE(fs::exists(edit.journal));
    ASSERT_FALSE(edit.stopped == edit.before);

    const ToolResult listed = run_tool({"l", "-o", "data1.hdr"}, edit.dir.path());
    EXPECT_EQ(listed.exit_code, 0);
    EXPECT_EQ(listed.err,
              BANNER_QUIET + "Recovered an interrupted edit of data1.hdr (rolled back)\n");
    EXPECT_TRUE(files_in(edit.dir.path()) == edit.before);
    EXPECT_EQ(run_tool({"l", "-o", "data1.hdr"}, edit.dir.path()).out, listed.out);
}

// An edit stopped before its journal was whole had changed nothing yet.
TEST(Journal, AJournalCutShortBeforeItsFirstRecordChangedNothing) {
    TempDir dir;
    write_set(two_volume_set(), dir.path());
    const DirectoryFiles before = files_in(dir.path());
    write_file_bytes(dir / "data1.hdr-journal", journal_cut_short());
    const ToolResult listed = run_tool({"g", "-o", "data1.hdr"}, dir.path());
    EXPECT_EQ(listed.exit_code, 0);
    EXPECT_EQ(listed.err,
              BANNER_QUIET + "Recovered an interrupted edit of data1.hdr (rolled back)\n");
    EXPECT_TRUE(files_in(dir.path()) == before);
}

// A journal that cannot be applied is left as it is, with the whole set, and the command ends
// with exit code 27 before it reads anything.
TEST(Journal, AJournalThatCannotBeAppliedIsLeftInPlace) {
    const std::string refused = "\nCan not recover an interrupted edit of data1.hdr: ";
    const std::string left = "\nThe journal data1.hdr-journal is left in place\n";
    struct Case {
        std::string name;
        std::function<void(StoppedEdit&)> spoil;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"a record in the middle is damaged",
         [](StoppedEdit& e) {
             Bytes journal = read_file_bytes(e.journal);
             journal[60] ^= 0x40;
             write_file_bytes(e.journal, journal);
         },
         "the journal is damaged"},
        {"not a journal",
         [](StoppedEdit& e) {
             write_file_bytes(e.journal, text_bytes("some text, not a journal"));
         },
         "the journal is damaged"},
        {"the header has changed since",
         [](StoppedEdit& e) {
             Bytes header = read_file_bytes(e.built.header);
             header.push_back(0);
             write_file_bytes(e.built.header, header);
         },
         "the set has changed since"},
        {"a volume is missing", [](StoppedEdit& e) { fs::remove(e.built.volumes[1]); },
         "could not open " + (fs::path("data2.cab")).string() + ", error code 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoppedEdit edit;
        c.spoil(edit);
        const DirectoryFiles spoiled = files_in(edit.dir.path());
        for (const std::vector<std::string>& words :
             {std::vector<std::string>{"l", "data1.hdr"}, {"d", "data1.hdr", "*"}}) {
            const ToolResult result = run_tool(words, edit.dir.path());
            EXPECT_EQ(result.exit_code, 27);
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(result.err, BANNER + refused + c.reason + left);
            EXPECT_TRUE(files_in(edit.dir.path()) == spoiled);
        }
    }
}

// The journal of an edit that is still running belongs to that run, which holds the set's
// lock on the header until it ends.
TEST(Journal, AnEditStillRunningIsLeftAlone) {
    StoppedEdit edit;
    ToolResult result;
    {
        HeldLock running(edit.dir / "data1.hdr", LockKind::exclusive);
        result = run_tool({"l", "-o", "data1.hdr"}, edit.dir.path());
    }
    EXPECT_EQ(result.exit_code, 27);
    EXPECT_EQ(result.err, BANNER_QUIET + "\nThe set data1.hdr is in use by another command\n");
    EXPECT_TRUE(files_in(edit.dir.path()) == edit.stopped);
}

// Records behind the last flush that do not read (one cut short at the end, bytes that never
// arrived, a record lost while a later one arrived whole) end the journal; a record that does
// not read below the length the last flush covered is damage.
TEST(Journal, RecordsPastTheLastFlushEndTheJournalDamageBeforeItIsDamage) {
    TempDir dir;
    const fs::path path = dir / "j";
    std::uint64_t first_volume = 0, unsynced_bytes = 0;
    {
        JournalWriter writer(*File::create(program_form(path), {.read_write = true}));
        writer.begin({{5, {}}});
        first_volume = fs::file_size(path);
        writer.volume({1, 1000});
        writer.sync();
        unsynced_bytes = fs::file_size(path);
        const Bytes saved = pseudo_random_bytes(300, 2);
        auto into = writer.start_bytes(1, 84, saved.size());
        std::copy(saved.begin(), saved.end(), into.begin());
        writer.finish();
        writer.volume({2, 500});
    }
    const Bytes whole = read_file_bytes(path);
    const auto contents_of = [&](const Bytes& bytes) {
        write_file_bytes(path, bytes);
        File file = *File::open(program_form(path), OpenMode::read_only);
        return read_journal(file);
    };

    const JournalContents all = contents_of(whole);
    ASSERT_TRUE(all.begin);
    EXPECT_EQ(all.begin->header.length, 5u);
    ASSERT_EQ(all.volumes.size(), 2u);
    ASSERT_EQ(all.saved.size(), 1u);
    EXPECT_EQ(all.saved[0].offset, 84u);
    EXPECT_EQ(all.saved[0].size, 300u);
    EXPECT_FALSE(all.commit);

    Bytes cut(whole.begin(), whole.end() - 5);
    EXPECT_EQ(contents_of(cut).volumes.size(), 1u);
    Bytes zeros = whole;
    zeros.resize(whole.size() + 4096);
    EXPECT_EQ(contents_of(zeros).volumes.size(), 2u);
    Bytes torn_last = whole;
    torn_last[whole.size() - 6] ^= 1;
    EXPECT_EQ(contents_of(torn_last).volumes.size(), 1u);
    // The bytes record lost, the volume record behind it whole: the journal ends before both.
    Bytes out_of_order = whole;
    std::fill(out_of_order.begin() + static_cast<std::ptrdiff_t>(unsynced_bytes),
              out_of_order.begin() + static_cast<std::ptrdiff_t>(unsynced_bytes + 100), 0);
    const JournalContents ended = contents_of(out_of_order);
    EXPECT_EQ(ended.volumes.size(), 1u);
    EXPECT_TRUE(ended.saved.empty());

    Bytes damaged = whole;
    damaged[first_volume + 10] ^= 1;
    EXPECT_THROW(contents_of(damaged), RecoveryFailure);
    Bytes damaged_slot = whole;
    damaged_slot[3] ^= 1;
    EXPECT_THROW(contents_of(damaged_slot), RecoveryFailure);
    EXPECT_FALSE(contents_of({}).begin);
    EXPECT_FALSE(contents_of(Bytes(7, 0)).begin);
}

TEST(Journal, ByteRangesMergeAndTellTheirGaps) {
    ByteRanges ranges;
    ranges.add(10, 20);
    ranges.add(30, 40);
    using Gaps = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
    EXPECT_EQ(ranges.gaps(0, 50), (Gaps{{0, 10}, {20, 30}, {40, 50}}));
    EXPECT_EQ(ranges.gaps(12, 35), (Gaps{{20, 30}}));
    EXPECT_EQ(ranges.gaps(15, 18), Gaps{});
    ranges.add(20, 30);  // touching both: one range
    EXPECT_EQ(ranges.gaps(0, 50), (Gaps{{0, 10}, {40, 50}}));
    ranges.add(5, 45);
    EXPECT_EQ(ranges.gaps(0, 50), (Gaps{{0, 5}, {45, 50}}));
}

// The tool under strace with `inject` (strace's words that make a call fail, -P and -e), in
// `dir`; "" as the program when strace cannot trace here.
ToolResult run_injected(const std::string& strace, std::vector<std::string> inject,
                        const std::vector<std::string>& words, const fs::path& dir) {
    inject.insert(inject.begin(), {"-o", "/dev/null", "-f"});
    return run_program(strace, tool_under_strace(inject, words), dir);
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// The set's files and the directory as a whole path each, as strace matches them.
struct TracedSet {
    TempDir dir;
    fs::path where = fs::canonical(dir.path());
    std::string header = (where / "data1.hdr").string();
    std::string journal = header + "-journal";
    std::string fresh = header + "-new";
    BuiltSet built;
    DirectoryFiles before;

    explicit TracedSet(const SetSpec& desc) {
        built = write_set(desc, where);
        fs::create_directories(where / "in");
        write_file_bytes(where / "in" / "readme.txt", text_lines("new readme", 50));
        write_file_bytes(where / "in" / "new.txt", text_lines("added", 30));
        before = files_in(where);
    }
};

// Which read of the header the journal's first record takes (its digest reads the header
// whole in pieces of 64 KiB; the catalogue was read before), counted in a run of `words` on
// a set of its own; "" in `words` stands for the header.
std::string digest_read(const std::string& strace, std::vector<std::string> words) {
    TracedSet probe(two_volume_set());
    for (std::string& word : words)
        if (word.empty()) word = probe.header;
    const fs::path trace = probe.where / "in" / "trace";
    run_program(
        strace,
        tool_under_strace({"-o", trace.string(), "-P", probe.header, "-e", "trace=pread64"}, words),
        probe.where);
    std::ifstream lines(trace);
    int count = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.find("pread64(") == std::string::npos) continue;
        ++count;
        if (line.find(", 65536, 0)") != std::string::npos) break;
    }
    return std::to_string(count);
}

// A journal that cannot be begun (its first record, its flush, the flush of its name, or
// the read of the header it records) leaves every byte of the set and no journal; the run
// ends with the failure's own message and exit code, and the next command finds nothing to
// recover.
TEST(Journal, AJournalThatCannotBeBegunLeavesTheSetUntouched) {
    const std::string strace = usable_strace();
    if (strace.empty()) GTEST_SKIP() << "strace cannot trace here (scripts/setup.sh installs it)";
    struct Fault {
        std::string name;
        std::string call;
        std::string path;  // "journal", "header" or "directory"
        int error;
        int exit_code;
        std::string message;
    };
    const std::vector<Fault> faults = {
        {"its first record (EIO)", "pwrite64", "journal", EIO, 12,
         "\nCan not write to file, error code 5\n"},
        {"its first record (ENOSPC)", "pwrite64", "journal", ENOSPC, 12,
         "\nCan not write to file, error code 28\n"},
        {"its flush", "fsync", "journal", EIO, 12, "\nCan not write to file, error code 5\n"},
        {"the flush of its name", "fsync", "directory", EIO, 12,
         "\nCan not write to file, error code 5\n"},
        {"the read of the header", "pread64", "header", EIO, 3,
         "\nCan not read from file, error code 5\n"},
    };
    const std::vector<std::vector<std::string>> commands = {
        {"r", "", "readme.txt", "in/readme.txt"},
        {"a", "-gMain", "", "in/new.txt"},
        {"a", "-gMain", "", "in/readme.txt"},  // in the place of readme.txt
        {"d", "", "guide.txt"},
    };
    for (const Fault& fault : faults) {
        for (std::vector<std::string> words : commands) {
            SCOPED_TRACE(fault.name + ", " + words[0]);
            const std::string when = fault.path == "header" ? digest_read(strace, words) : "1";
            TracedSet set(two_volume_set());
            for (std::string& word : words)
                if (word.empty()) word = set.header;
            const std::string path = fault.path == "journal"  ? set.journal
                                     : fault.path == "header" ? set.header
                                                              : set.where.string();
            const ToolResult result = run_injected(
                strace,
                {"-P", path, "-e", "trace=" + fault.call, "-e",
                 "inject=" + fault.call + ":error=" + (fault.error == EIO ? "EIO" : "ENOSPC") +
                     ":when=" + when},
                words, set.where);
            EXPECT_EQ(result.exit_code, fault.exit_code) << result.err;
            EXPECT_EQ(occurrences(result.err, fault.message), 1u) << result.err;
            EXPECT_TRUE(result.err.ends_with(fault.message)) << result.err;
            EXPECT_TRUE(files_in(set.where) == set.before);
            const ToolResult next = run_tool({"l", "-o", "data1.hdr"}, set.where);
            EXPECT_EQ(next.exit_code, 0);
            EXPECT_EQ(next.err, BANNER_QUIET);
        }
    }
}

// Once the new catalogue is in place the edit stands: a failure while finishing it (a cut,
// the flush of the directory, the journal's removal) is one warning, the journal stays, the
// run succeeds, and the next command completes the edit.
TEST(Journal, AFailureAfterTheCommitLeavesTheEditForTheNextCommand) {
    const std::string strace = usable_strace();
    if (strace.empty()) GTEST_SKIP() << "strace cannot trace here (scripts/setup.sh installs it)";
    struct Fault {
        std::string name;
        std::string calls;
        std::string path;  // "volume 2", "journal" or "directory"
        std::string when;
        int error;
    };
    const std::vector<Fault> faults = {
        {"cutting volume 2", "ftruncate", "volume 2", "1", EIO},
        {"flushing the directory", "fsync", "directory", "2", EIO},
        {"removing the journal", "unlink,unlinkat", "journal", "1", EACCES},
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.name);
        TracedSet set(two_volume_set());
        const std::string path = fault.path == "journal" ? set.journal
                                 : fault.path == "volume 2"
                                     ? fs::canonical(set.built.volumes[1]).string()
                                     : set.where.string();
        EditRun run;
        run.desc = two_volume_set();
        run.built = set.built;
        run.before = read_file_table(read_file_bytes(set.built.header));
        run.files_before = set_snapshot(set.built);
        run.result = run_injected(
            strace,
            {"-P", path, "-e", "trace=" + fault.calls, "-e",
             "inject=" + fault.calls + ":error=" + (fault.error == EIO ? "EIO" : "EACCES") +
                 ":when=" + fault.when},
            {"d", set.header, "last.txt"}, set.where);
        EXPECT_EQ(run.result.exit_code, 0);
        EXPECT_EQ(run.result.err, BANNER + "last.txt\nWARNING: the edit of " + set.header +
                                      " is in place; the next command on the set finishes it "
                                      "(error code " +
                                      std::to_string(fault.error) + ")\n");
        EXPECT_TRUE(fs::exists(set.journal));

        const ToolResult next = run_tool({"l", "-o", "data1.hdr"}, set.where);
        EXPECT_EQ(next.exit_code, 0);
        EXPECT_EQ(next.err,
                  BANNER_QUIET + "Recovered an interrupted edit of data1.hdr (completed)\n");
        EXPECT_FALSE(fs::exists(set.journal));
        expect_round_trip(run, {.deleted = {4}});
    }
}

// The state an s killed as it deletes the later volumes leaves: its new catalogue in place,
// volumes 3 and 4 still there, the journal beside them.
struct KilledConversion {
    TracedSet set{four_volume_set()};
    std::string volume_3 = (set.where / "data3.cab").string();
    DirectoryFiles killed, converted;
    std::string listing;  // of the set as s leaves it

    KilledConversion(const std::string& strace) {
        {
            TracedSet done(four_volume_set());
            EXPECT_EQ(run_tool({"s", done.header}, done.where).exit_code, 0);
            converted = files_in(done.where);
            listing = run_tool({"l", "-o", done.header}, done.where).out;
        }
        const ToolResult result = run_injected(strace,
                                               {"-P", volume_3, "-e", "trace=unlink,unlinkat", "-e",
                                                "inject=unlink,unlinkat:signal=SIGKILL"},
                                               {"s", set.header}, set.where);
        // SIGKILL, 9 on every system that strace runs on (the name is POSIX's alone).
        EXPECT_EQ(result.exit_code, 128 + 9) << result.err;
        killed = files_in(set.where);
        EXPECT_TRUE(killed.count("data1.hdr-journal") && killed.count("data3.cab"));
    }
    // The killed state afresh.
    void again() const {
        for (const auto& [name, bytes] : files_in(set.where)) fs::remove(set.where / name);
        for (const auto& [name, bytes] : killed) write_file_bytes(set.where / name, bytes);
    }
    // The next command without failures completes the conversion.
    void expect_completed_next() const {
        const ToolResult next = run_tool({"l", "-o", set.header}, set.where);
        EXPECT_EQ(next.exit_code, 0);
        EXPECT_EQ(next.err, BANNER_QUIET + "Recovered an interrupted edit of " + set.header +
                                " (completed)\n");
        EXPECT_EQ(next.out, listing);
        EXPECT_TRUE(files_in(set.where) == converted);
    }
};

// A recovery that completes an edit follows the edit's own rule: a volume it cannot delete
// keeps the journal, and nothing claims completion. A reader is told once, as by the edit,
// and lists the set as the edit leaves it; an edit ends before its own work. The next
// command finishes the conversion.
TEST(Journal, ACompletionThatCannotDeleteAVolumeKeepsTheJournal) {
    const std::string strace = usable_strace();
    if (strace.empty()) GTEST_SKIP() << "strace cannot trace here (scripts/setup.sh installs it)";
    const KilledConversion conversion(strace);
    const TracedSet& set = conversion.set;
    const std::vector<std::string> no_delete = {"-P", conversion.volume_3,
                                                "-e", "trace=unlink,unlinkat",
                                                "-e", "inject=unlink,unlinkat:error=EIO"};
    {
        SCOPED_TRACE("a reader");
        conversion.again();
        const ToolResult result =
            run_injected(strace, no_delete, {"l", "-o", set.header}, set.where);
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_EQ(result.err, BANNER_QUIET + "WARNING: the edit of " + set.header +
                                  " is in place; the next command on the set finishes it "
                                  "(error code 5)\n");
        EXPECT_EQ(result.out, conversion.listing);
        EXPECT_TRUE(fs::exists(set.journal));
        EXPECT_TRUE(fs::exists(conversion.volume_3));
        conversion.expect_completed_next();
    }
    {
        SCOPED_TRACE("an edit");
        conversion.again();
        const ToolResult result =
            run_injected(strace, no_delete, {"z", set.header, "after.txt"}, set.where);
        EXPECT_EQ(result.exit_code, 27);
        EXPECT_EQ(result.err, BANNER + "\nCan not recover an interrupted edit of " + set.header +
                                  ": could not delete " + conversion.volume_3 +
                                  ", error code 5\nThe journal " + set.journal +
                                  " is left in place\n");
        EXPECT_TRUE(files_in(set.where) == conversion.killed);
        conversion.expect_completed_next();
    }
}

// Nor does a failing look at a volume left to delete pass for its absence: whichever of the
// recovery's looks at volume 3 fails, the recovery completes truly or claims nothing.
TEST(Journal, ACompletionWhoseLookAtAVolumeFailsClaimsNothingFalse) {
    const std::string strace = usable_strace();
    if (strace.empty()) GTEST_SKIP() << "strace cannot trace here (scripts/setup.sh installs it)";
    const KilledConversion conversion(strace);
    const TracedSet& set = conversion.set;
    const std::string completed = "Recovered an interrupted edit of " + set.header + " (completed)";
    for (int when = 1; when <= 8; ++when) {
        SCOPED_TRACE("look " + std::to_string(when));
        conversion.again();
        const ToolResult result =
            run_injected(strace,
                         {"-P", conversion.volume_3, "-e", "trace=%%stat", "-e",
                          "inject=%%stat:error=EIO:when=" + std::to_string(when)},
                         {"l", "-o", set.header}, set.where);
        if (result.err.find(completed) != std::string::npos) {
            EXPECT_TRUE(files_in(set.where) == conversion.converted) << result.err;
            continue;
        }
        EXPECT_TRUE(fs::exists(set.journal)) << result.err;
        conversion.expect_completed_next();
    }
}

// A call that fails while a command looks for the journal or locks the set or the new header
// is told as the failure it is, with its own message and exit code: not as a journal left in
// place, a set in use, or nothing at all. Nothing of the set changes.
TEST(Journal, AFailingLookOrLockIsToldAsTheFailureItIs) {
    const std::string strace = usable_strace();
    if (strace.empty()) GTEST_SKIP() << "strace cannot trace here (scripts/setup.sh installs it)";
    struct Fault {
        std::string name;
        std::string path;  // "journal", "header" or "new header"
        std::string call;
        std::vector<std::string> words;  // "" stands for the header
        int exit_code;
        std::string message;  // '@' stands for the path
        std::string names{};  // of the files done before
    };
    const std::vector<Fault> faults = {
        {"the look for a journal, by a reader",
         "journal",
         "openat",
         {"l", ""},
         2,
         "\nCould not open @\n"},
        {"the look for a journal, by an edit",
         "journal",
         "openat",
         {"d", "", "last.txt"},
         2,
         "\nCould not open @\n"},
        {"the lock of the set, by a reader",
         "header",
         "flock",
         {"l", ""},
         2,
         "\nCould not open @\n"},
        {"the lock of the set, by an edit",
         "header",
         "flock",
         {"d", "", "last.txt"},
         2,
         "\nCould not open @\n"},
        {"the lock of the new header",
         "new header",
         "flock",
         {"d", "", "last.txt"},
         12,
         "\nCan not write to file, error code 5\n",
         "last.txt\n"},
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.name);
        TracedSet set(two_volume_set());
        const std::string path = fault.path == "journal"  ? set.journal
                                 : fault.path == "header" ? set.header
                                                          : set.fresh;
        std::vector<std::string> words = fault.words;
        for (std::string& word : words)
            if (word.empty()) word = set.header;
        const ToolResult result = run_injected(strace,
                                               {"-P", path, "-e", "trace=" + fault.call, "-e",
                                                "inject=" + fault.call + ":error=EIO:when=1"},
                                               words, set.where);
        EXPECT_EQ(result.exit_code, fault.exit_code);
        std::string message = fault.message;
        if (const auto at = message.find('@'); at != std::string::npos)
            message.replace(at, 1, path);
        EXPECT_EQ(result.err, BANNER + fault.names + message);
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(files_in(set.where) == set.before);
    }
}

// What is in the place of the journal or the new catalogue when a command starts: made at
// `at`, maybe to lead to the file `elsewhere`.
struct ForeignKind {
    std::string name;
    std::function<void(const fs::path& at, const fs::path& elsewhere)> make;
    bool waits = false;  // an open of it could wait: the tool runs under a time limit
};

// Only the program makes the journal and the new catalogue: anything else in their place is
// refused at once (exit code 27), never waited on, followed or removed.
void expect_refused(const std::vector<ForeignKind>& kinds) {
    for (const bool journal : {true, false}) {
        for (const ForeignKind& kind : kinds) {
            for (const std::string command : {"l", "d"}) {
                SCOPED_TRACE((journal ? "journal, " : "new catalogue, ") + kind.name + ", " +
                             command);
                TracedSet set(two_volume_set());
                const fs::path elsewhere = set.where / "in" / "elsewhere";
                const Bytes kept = text_bytes("a file elsewhere");
                write_file_bytes(elsewhere, kept);
                const fs::path at = journal ? set.journal : set.fresh;
                kind.make(at, elsewhere);
                const DirectoryFiles made = files_in(set.where);
                std::vector<std::string> words = {command, "data1.hdr"};
                if (command == "d") words.push_back("last.txt");
                if (kind.waits) words.insert(words.begin(), {"10", IS6CAB_BINARY});
                const ToolResult result = kind.waits
                                              ? run_program("/usr/bin/timeout", words, set.where)
                                              : run_tool(words, set.where);
                EXPECT_EQ(result.exit_code, 27);
                EXPECT_EQ(
                    result.err,
                    BANNER + "\nCan not recover an interrupted edit of data1.hdr: " +
                        (journal ? "the journal is not a regular file\nThe journal "
                                   "data1.hdr-journal is left in place\n"
                                 : "the new catalogue " + set.fresh + " is not a regular file\n"));
                EXPECT_TRUE(files_in(set.where) == made);
                EXPECT_TRUE(fs::symlink_status(at).type() != fs::file_type::regular &&
                            fs::symlink_status(at).type() != fs::file_type::not_found);
                EXPECT_EQ(read_file_bytes(elsewhere), kept);
            }
        }
    }
}

TEST(Journal, AJournalOrNewCatalogueThatIsADirectoryIsRefused) {
    expect_refused(
        {{"a directory", [](const fs::path& at, const fs::path&) { fs::create_directory(at); }}});
}

TEST(Journal, AJournalOrNewCatalogueThatIsAFifoOrALinkIsRefused) {
    expect_refused(
        {{"a FIFO", [](const fs::path& at, const fs::path&) { ASSERT_TRUE(make_fifo(at)); }, true},
         {"a symbolic link", [](const fs::path& at, const fs::path& elsewhere) {
              fs::create_symlink(elsewhere, at);
          }}});
}

// Each failure is told once, with the error number of the call that failed.
TEST(Journal, EachFailureIsToldOnceWithItsOwnErrorNumber) {
    const std::string strace = usable_strace();
    if (strace.empty()) GTEST_SKIP() << "strace cannot trace here (scripts/setup.sh installs it)";
    {
        SCOPED_TRACE("a journal that cannot be made");
        TracedSet set(two_volume_set());
        const ToolResult result = run_injected(strace,
                                               {"-P", set.journal, "-e", "trace=open,openat", "-e",
                                                "inject=open,openat:error=EACCES:when=2"},
                                               {"d", set.header, "guide.txt"}, set.where);
        EXPECT_EQ(result.exit_code, 2);
        EXPECT_EQ(result.err, BANNER + "docs\\guide.txt\n\nCould not open " + set.journal + "\n");
        EXPECT_TRUE(files_in(set.where) == set.before);
    }
    {
        SCOPED_TRACE("the new header's permissions cannot be set");
        TracedSet set(two_volume_set());
        const ToolResult result = run_injected(
            strace, {"-P", set.fresh, "-e", "trace=fchmod", "-e", "inject=fchmod:error=ENOSPC"},
            {"d", set.header, "guide.txt"}, set.where);
        EXPECT_EQ(result.exit_code, 12);
        EXPECT_EQ(result.err, BANNER + "docs\\guide.txt\n\nCan not write to file, error code 28\n");
        EXPECT_TRUE(files_in(set.where) == set.before);
    }
    {
        // Another run removed the journal between this run's open and its removal.
        SCOPED_TRACE("a journal that is gone when it is removed");
        StoppedEdit edit;
        const std::string journal = fs::canonical(edit.journal).string();
        const ToolResult result =
            run_injected(strace,
                         {"-P", journal, "-e", "trace=unlink,unlinkat", "-e",
                          "inject=unlink,unlinkat:error=ENOENT"},
                         {"l", "-o", fs::canonical(edit.built.header).string()}, edit.dir.path());
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_EQ(result.err, BANNER_QUIET + "Recovered an interrupted edit of " +
                                  fs::canonical(edit.built.header).string() + " (rolled back)\n");
    }
}

}  // namespace
}  // namespace is6cab::testing
