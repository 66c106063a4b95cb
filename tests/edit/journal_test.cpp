// The journal that makes edits all or nothing: an edit that fails undoes itself with its
// usual message and exit code; a journal left by an edit that was stopped is rolled back by
// the next command that opens the set, and one that cannot be applied is left in place.

#include <sys/file.h>
#include <unistd.h>

#include "edit/byte_ranges.hpp"
#include "edit/edit_support.hpp"
#include "edit/journal_file.hpp"
#include "edit/set_changes.hpp"
#include "edit/transaction.hpp"
#include "platform/path.hpp"

namespace is6cab::testing {
namespace {

namespace fs = std::filesystem;

std::string program_form(const fs::path& path) {
    return to_internal_path(path.string());
}

struct FailingEdit {
    std::string name;
    std::vector<std::string> words;  // run by the shell, in the set's directory
    DirectoryFiles disk_files;       // in the directory "in"
    std::vector<std::string> removed;
    int exit_code;
    std::string err;  // after the banner
};

// A fatal report part-way through an edit, after earlier files have changed the volumes,
// leaves every file of the set as it was; message and exit code are those of the report.
TEST(Journal, AFailedEditLeavesTheSetAsItWas) {
    const Bytes big = pseudo_random_bytes(200000, 7);
    const std::vector<FailingEdit> cases = {
        {"r: the second disk file is missing",
         {"is6cab", "r", "data1.hdr", "*", "in/"},
         {{"readme.txt", text_lines("new readme", 90)}},
         {},
         2,
         "\nCould not open in/guide.txt\n"},
        {"d: the second file's volume is missing",
         {"is6cab", "d", "data1.hdr", "*"},
         {},
         {"data2.cab"},
         2,
         "readme.txt\ndocs\\guide.txt\n\nCould not open data2.cab\n"},
        {"r: the volume cannot grow (a full disk)",
         {"sh", "-c", "trap '' XFSZ; ulimit -f 40; exec \"$0\" r data1.hdr '*' in/", IS6CAB_BINARY},
         {{"readme.txt", text_lines("new readme", 90)}, {"guide.txt", big}},
         {},
         12,
         "SJiT! Can not compress in/guide.txt. Storing...\n\nCan not write to file, error "
         "code 27\n"},
    };
    for (const FailingEdit& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_set(two_volume_set(), dir.path());
        for (const auto& [name, bytes] : c.disk_files) {
            fs::create_directories((dir / "in" / name).parent_path());
            write_file_bytes(dir / "in" / name, bytes);
        }
        for (const std::string& name : c.removed) fs::remove(dir / name);
        const DirectoryFiles before = files_in(dir.path());

        std::vector<std::string> words(c.words.begin() + 1, c.words.end());
        const std::string program = c.words[0] == "sh" ? "/bin/sh" : IS6CAB_BINARY;
        const ToolResult result = run_program(program, words, dir.path());
        EXPECT_EQ(result.exit_code, c.exit_code);
        EXPECT_EQ(result.err, BANNER + c.err);
        EXPECT_TRUE(files_in(dir.path()) == before);
    }
}

// An edit stopped part-way, as a kill leaves it: volume 1's block written over, volume 2 cut
// short and grown again, nothing committed.
void stop_an_edit(const fs::path& header) {
    CabinetSet set = open_cabinet_set(program_form(header), OpenMode::read_write, std::nullopt);
    EditTransaction edit(set);
    OpenedVolume volume = open_volume_and_read_header(set, 1, "cab", OpenMode::read_write);
    volume.block.volume.last_file_index = 77;
    write_volume_block(volume);
    OpenedVolume second = open_volume_and_read_header(set, 2, "cab", OpenMode::read_write);
    truncate_volume(second, 100);
    const std::uint64_t end = begin_append(second);
    append_copy(second, end, volume.file, 0, 84);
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
    write_file_bytes(dir / "data1.hdr-journal", {1, 0, 0});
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

// The journal of an edit that is still running belongs to that run.
TEST(Journal, AnEditStillRunningIsLeftAlone) {
    StoppedEdit edit;
    const int held = ::open(edit.journal.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    const ToolResult result = run_tool({"l", "-o", "data1.hdr"}, edit.dir.path());
    ::close(held);
    EXPECT_EQ(result.exit_code, 27);
    EXPECT_EQ(result.err, BANNER_QUIET +
                              "\nCan not recover an interrupted edit of data1.hdr: another run is "
                              "editing the set\nThe journal data1.hdr-journal is left in place\n");
    EXPECT_TRUE(files_in(edit.dir.path()) == edit.stopped);
}

// Records: one cut short at the end, or bytes that never arrived, end the journal; a damaged
// record with whole records behind it is damage.
TEST(Journal, ATornLastRecordEndsTheJournalADamagedOneIsDamage) {
    TempDir dir;
    const fs::path path = dir / "j";
    std::uint64_t second_record = 0;
    {
        JournalWriter writer(*File::create(program_form(path), {.read_write = true}));
        writer.begin({{5, {}}});
        writer.volume({1, 1000});
        second_record = fs::file_size(path);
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
    Bytes damaged = whole;
    damaged[second_record + 40] ^= 1;
    EXPECT_THROW(contents_of(damaged), RecoveryFailure);
    EXPECT_FALSE(contents_of({}).begin);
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

}  // namespace
}  // namespace is6cab::testing
