// The volume of the file before is kept open for the next one, and read as a fresh open
// would read it: where a run writes a file that has a volume's name, the volume is opened
// again (and what it then reads is what the run wrote there), and a block that fails its
// checks draws its warning at every file, as at every open.

#include <filesystem>

#include "extract/extract_support.hpp"
#include "support/native_path.hpp"
#include "support/thread_setting.hpp"

namespace is6cab::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const std::string NOT_INSTALLSHIELD =
    "\nThis does not look like IShield 6 cab =)\nAre u sure u know what u are doing ?\n";

FileSpec in_volume_2(std::string name, char fill) {
    return {
        .name = std::move(name), .data = Bytes(5000, static_cast<std::uint8_t>(fill)), .volume = 2};
}

struct KeptCase {
    const char* name;
    std::function<void(const fs::path& dir)> make;
    std::string out;
    std::string err;  // after the banner
    int exit_code;
};

void PrintTo(const KeptCase& c, std::ostream* os) {
    *os << c.name;
}

class ExtractKeptVolume : public ::testing::TestWithParam<KeptCase> {};

TEST_P(ExtractKeptVolume, ReadsAsAFreshOpenWould) {
    const KeptCase& c = GetParam();
    for (const unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        const ThreadSetting setting(threads);
        TempDir dir;
        c.make(dir.path());
        const ToolResult result = run_tool({"e", "data1.hdr", "*"}, dir.path());
        EXPECT_EQ(result.out, native_path(c.out));
        EXPECT_EQ(result.err, native_path(BANNER + c.err));
        EXPECT_EQ(result.exit_code, c.exit_code);
    }
}

// Volume 2 is on disk only as DATA2.CAB; the run writes data2.cab between two files of it,
// and the second reads what the run wrote, which is no volume.
void volume_found_in_another_case(const fs::path& dir) {
    SetSpec set;
    set.files = {in_volume_2("q.txt", 'q'),
                 text_file("data2.cab", "not a volume, just text", Storage::plain),
                 in_volume_2("s.txt", 's')};
    write_set(set, dir);
    fs::rename(dir / "data2.cab", dir / "DATA2.CAB");
}

// Volume 2 is missing; the run writes it as a file of the set, reads a file from it, then
// writes it again with a block that fails its check, and reads the next file from that.
SetSpec written_volume_set(const Bytes& first, const Bytes& second) {
    SetSpec set;
    set.directories = {"", "a", "b"};
    set.files = {{.name = "data2.cab", .directory = 1, .data = first, .storage = Storage::plain},
                 in_volume_2("q.txt", 'q'),
                 {.name = "data2.cab", .directory = 2, .data = second, .storage = Storage::plain},
                 in_volume_2("s.txt", 's')};
    return set;
}

void volume_written_twice(const fs::path& dir) {
    // The image of volume 2 does not depend on the files of volume 1, which hold it.
    const Bytes volume =
        build_set(written_volume_set(Bytes(10, 'x'), Bytes(10, 'y'))).volumes.at(1);
    Bytes bad = volume;
    bad[0] ^= 0xFF;  // the signature
    const SetImages images = build_set(written_volume_set(volume, bad));
    ASSERT_EQ(images.volumes.at(1), volume);
    write_images(images, dir);
    fs::remove(dir / "data2.cab");
}

// As above, but the second time the run writes volume 2 it empties it: the next file finds
// no block there to read.
void volume_emptied_by_the_run(const fs::path& dir) {
    const Bytes volume = build_set(written_volume_set(Bytes(10, 'x'), {})).volumes.at(1);
    const SetImages images = build_set(written_volume_set(volume, {}));
    ASSERT_EQ(images.volumes.at(1), volume);
    write_images(images, dir);
    fs::remove(dir / "data2.cab");
}

// Every volume fails its check: each file's volume draws the warning, also when the file
// before it read the same volume.
void volumes_without_signature(const fs::path& dir) {
    SetSpec set;
    set.volume_signature = 0x12345678;
    set.files = {text_file("one.txt", "one\r\n"), text_file("two.txt", "two\r\n"),
                 in_volume_2("three.txt", '3'), in_volume_2("four.txt", '4')};
    write_set(set, dir);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ExtractKeptVolume,
    ::testing::Values(
        KeptCase{"VolumeFoundInAnotherCase", volume_found_in_another_case, "q.txt\ndata2.cab\n",
                 "\nCan not read from file, error code 0\n", 3},
        KeptCase{"VolumeWrittenTwiceByTheRun", volume_written_twice,
                 "data2.cab\nq.txt\ndata2.cab\ns.txt\n", NOT_INSTALLSHIELD, 0},
        KeptCase{"VolumeEmptiedByTheRun", volume_emptied_by_the_run,
                 "data2.cab\nq.txt\ndata2.cab\n", "\nCan not read from file, error code 0\n", 3},
        KeptCase{"EveryOpenWarns", volumes_without_signature,
                 "one.txt\ntwo.txt\nthree.txt\nfour.txt\n",
                 NOT_INSTALLSHIELD + NOT_INSTALLSHIELD + NOT_INSTALLSHIELD + NOT_INSTALLSHIELD, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace is6cab::testing
