// The modification time and read-only state that extraction gives each file, and what a
// read-only file left by an earlier run does to the next one.

#include "extract/extract_support.hpp"
#include "platform/system.hpp"
#include "support/native_path.hpp"

namespace is6cab::testing {
namespace {

namespace fs = std::filesystem;

// Packs a date as DOS does: years since 1980 from bit 9 up, month in bits 5 to 8, day in bits 0 to
// 4. dos_date(2000, 2, 29) is 20 << 9 | 2 << 5 | 29 = 0x285D. Nothing is range-checked, so a year
// before 1980 or a month above 15 would spoil the other fields.
constexpr std::uint16_t dos_date(int year, int month, int day) {
    return static_cast<std::uint16_t>((year - 1980) << 9 | month << 5 | day);
}
// Seconds are stored halved, so an odd second is lost: 12:00:58 packs to 0x6000 | 29 = 0x601D and
// unpacks exactly, while 12:00:59 would give the same value.
constexpr std::uint16_t dos_time(int hour, int minute, int second) {
    return static_cast<std::uint16_t>(hour << 11 | minute << 5 | second / 2);
}

struct Stamp {
    std::string name;
    std::uint32_t attributes;
    std::uint16_t date, time;
    std::int64_t seconds;  // the time as seconds since 1970, UTC
    bool read_only;
};

// The raw stamp 0x2C41, 0x6000 is 2002-02-01 12:00:00. The 2040 row does not fit in a signed
// 32-bit count of seconds, and 0x21 shows that the read-only bit 0x01 counts when other bits are
// set beside it.
const std::vector<Stamp> STAMPS = {
    {"ro.txt", 0x01, 0x2C41, 0x6000, DEFAULT_SECONDS, true},
    {"ro-archive.txt", 0x21, dos_date(2040, 1, 1), 0, 2208988800, true},
    {"archive.txt", 0x20, 0x2C41, dos_time(12, 0, 58), DEFAULT_SECONDS + 58, false},
    // Hidden and system are not applied.
    {"hidden.txt", 0x06, dos_date(2000, 2, 29), 0, 951782400, false},
};

TEST(ExtractAttributes, TimeIsTheDosStampInUtcAndReadOnlyClearsEveryWriteBit) {
    TempDir dir;
    SetSpec desc;
    for (const Stamp& s : STAMPS) {
        FileSpec file = text_file(s.name, "contents of " + s.name);
        file.attributes = s.attributes;
        file.dos_date = s.date;
        file.dos_time = s.time;
        desc.files.push_back(file);
    }
    write_set(desc, dir.path());
    // Outputs already there, writable by all: read-only must clear the group and other bits
    // too. As root a read-only output can be written over, and must become writable again.
    fs::create_directory(dir / "out");
    for (const Stamp& s : STAMPS) {
        write_file_bytes(dir / "out" / s.name, text_bytes("old"));
        // Only root can write over a 0444 file, so other users get 0666 for every output;
        // otherwise the run would stop at the first one it could not open.
        const bool locked = running_as_root() && !s.read_only;
        fs::permissions(dir / "out" / s.name, locked ? fs::perms(0444) : fs::perms(0666));
    }

    const ToolResult result = run_tool({"e", "-o", "data1.hdr", "*", "out/"}, dir.path());
    EXPECT_EQ(result.out, native_path(""));
    EXPECT_EQ(result.err, native_path(BANNER_QUIET));
    EXPECT_EQ(result.exit_code, 0);
    for (const Stamp& s : STAMPS) {
        // Taken before the contents are read below, since that read may itself move the access
        // time.
        const DiskState state = disk_state(dir / "out" / s.name);
        EXPECT_EQ(read_file_text(dir / "out" / s.name), "contents of " + s.name);
        EXPECT_EQ(state.modified, s.seconds) << s.name;
        EXPECT_EQ(state.accessed, s.seconds) << s.name;
        const bool locked = running_as_root() && !s.read_only;
        // Windows has the read-only attribute alone: a file without it shows as 0666.
        const mode_t writable_again = system_name() == "Windows" ? 0666 : 0644;
        // An existing output keeps its mode unless the entry is read-only (0666 to 0444) or the
        // file was locked (0444 to 0644, only the owner's write bit coming back).
        const mode_t expected = s.read_only ? 0444 : locked ? writable_again : 0666;
        EXPECT_EQ(state.mode, expected) << s.name;
    }
}

TEST(ExtractAttributes, EmptyFilesStillGetTimeAndAttributes) {
    TempDir dir;
    SetSpec desc;
    FileSpec compressed = text_file("empty.dat", "");
    compressed.attributes = 0x21;
    compressed.dos_date = dos_date(2040, 1, 1);
    compressed.dos_time = 0;
    FileSpec plain = text_file("empty.txt", "", Storage::plain);
    desc.files = {compressed, plain};
    const BuiltSet built = write_set(desc, dir.path());
    // Even the compressed entry stores no bytes, so time and attributes must be set without any
    // data having been written.
    ASSERT_TRUE(built.layout.files[0].stored.empty());

    const ToolResult result = run_tool({"e", "data1.hdr", "*", "out/"}, dir.path());
    EXPECT_EQ(result.out, native_path("out/empty.dat\nout/empty.txt\n"));
    EXPECT_EQ(result.err, native_path(BANNER));
    EXPECT_EQ(result.exit_code, 0);
    const DiskState first = disk_state(dir / "out/empty.dat");
    EXPECT_EQ(first.size, 0u);
    EXPECT_EQ(first.modified, 2208988800);
    EXPECT_EQ(first.mode & 0222, 0u);
    const DiskState second = disk_state(dir / "out/empty.txt");
    EXPECT_EQ(second.size, 0u);
    EXPECT_EQ(second.modified, DEFAULT_SECONDS);
    // Only the owner's write bit is checked, as the umask decides the group and other bits of a
    // new file.
    EXPECT_NE(second.mode & S_IWUSR, 0u);
}

TEST(ExtractAttributes, SecondEntryWithTheSamePathReplacesTheFirst) {
    TempDir dir;
    SetSpec desc;
    desc.directories = {"", "bin"};
    // The second text is shorter (10 bytes against 24), so a file that was not truncated would
    // show the tail of the first.
    desc.files = {text_file("a.txt", "the first, a longer text"),
                  text_file("a.txt", "the second", Storage::plain, 1)};
    write_set(desc, dir.path());

    // The pattern matches a.txt in both directories, and the output has no trailing slash, so both
    // entries are written to one.txt in table order.
    const ToolResult result = run_tool({"e", "data1.hdr", "a.txt", "one.txt"}, dir.path());
    EXPECT_EQ(result.out, native_path("one.txt\none.txt\n"));
    EXPECT_EQ(result.err, native_path(BANNER));
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(read_file_text(dir / "one.txt"), "the second");
}

TEST(ExtractAttributes, ReadOnlyFileFromAnEarlierRunCannotBeOpenedAgain) {
    if (running_as_root()) GTEST_SKIP() << "as root permission bits do not stop a write";
    TempDir dir;
    SetSpec desc;
    FileSpec locked = text_file("locked.txt", "read-only");
    locked.attributes = 0x21;
    desc.files = {locked, text_file("later.txt", "after it")};
    write_set(desc, dir.path());
    // This first run succeeds and leaves locked.txt without write bits, which is what the second
    // run meets.
    ASSERT_EQ(run_tool({"e", "data1.hdr", "*", "out/"}, dir.path()).exit_code, 0);

    const ToolResult result = run_tool({"e", "data1.hdr", "*", "out/"}, dir.path());
    // The failed open ends the run at the first entry, so later.txt is not listed either, although
    // it could be written.
    EXPECT_EQ(result.out, native_path(""));
    EXPECT_EQ(result.err, BANNER + "\nCould not open " + native_path("out/locked.txt") + "\n");
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(read_file_text(dir / "out/locked.txt"), "read-only");
}

}  // namespace
}  // namespace is6cab::testing
