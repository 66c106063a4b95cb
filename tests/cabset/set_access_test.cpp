// Cabinet set access: volume names, loading the catalogue (counts, order),
// the -g option against a loaded set, highest_volume, and opening volume files.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/options.hpp"
#include "builder/cab_builder.hpp"
#include "cabset/cabinet_set.hpp"
#include "cabset/catalogue_support.hpp"
#include "cabset/records.hpp"
#include "cabset/set_files.hpp"
#include "support/run_tool.hpp"
#include "support/temp_dir.hpp"
#include "support/working_directory.hpp"

namespace is6cab {
namespace {

using testing::BANNER;
using testing::BANNER_O;
using testing::BuiltSet;
using testing::ComponentSpec;
using testing::FileSpec;
using testing::GroupSpec;
using testing::open_set;
using testing::run_tool;
using testing::SetSpec;
using testing::TempDir;
using testing::text_file;
using testing::write_set;

// Checks how a cabinet path leads to the files of a set and what the catalogue looks like once
// loaded. A path is reduced to a stem, volume_path forms a name from the stem, a number and an
// extension, and set_file_path looks for that name on disk, if need be in another letter case. The
// loading tests write sets with chosen counts, buckets and indexes and compare the order and
// limits found by open_set. Many cases also run the tool in the temporary directory, since exit
// codes and exact output are part of what is checked. Tests that change files on disk depend on
// the order of their steps.
std::string header_of(const std::string& cabinet_path) {
    CabinetSet set;
    set.volume_stem = volume_stem_of(cabinet_path);
    return volume_path(set, 1, "hdr");
}

// ---------------------------------------------------------------------------------------
// Volume names

TEST(VolumePattern, Table) {
    // The extension is cut at the last dot of the whole path, then ending digits are dropped, then
    // 1.hdr is added. So v2.0\data1 is cut to v2, loses its digit and becomes v1.hdr, while 12.hdr
    // loses everything and becomes 1.hdr. A dot in a directory name counts as well, unless the
    // file name has a later one.
    const std::pair<const char*, const char*> cases[] = {
        {"data1.hdr", "data1.hdr"},
        {"data1.cab", "data1.hdr"},
        {"data3.cab", "data1.hdr"},
        {"data.hdr", "data1.hdr"},
        {"data1", "data1.hdr"},
        {"data", "data1.hdr"},
        {"data12.cab", "data1.hdr"},
        {"DATA1.HDR", "DATA1.hdr"},
        {"12.hdr", "1.hdr"},
        {"12", "1.hdr"},
        {"", "1.hdr"},
        {"C:\\my.dir\\data1", "C:\\my1.hdr"},
        {"C:\\my.dir\\data1.hdr", "C:\\my.dir\\data1.hdr"},
        {"v2.0\\data1", "v1.hdr"},
        {"a.b.c", "a.b1.hdr"},
        {"sub\\set5.x", "sub\\set1.hdr"},
    };
    for (const auto& [path, header] : cases) EXPECT_EQ(header_of(path), header) << path;
}

TEST(VolumePattern, StemIsThePathWithoutExtensionAndEndingDigits) {
    // The extension has to go first: data1.hdr ends in a letter, so looking for digits before the
    // cut would find none.
    EXPECT_EQ(volume_stem_of("data1.hdr"), "data");
    EXPECT_EQ(volume_stem_of("12.hdr"), "");
}

TEST(VolumePath, NumberInDecimalWithoutLeadingZeros) {
    // No file is needed here, as volume_path works from the stem alone. The number comes from the
    // argument and not from the name the stem was taken from, and 0 is accepted like the others.
    CabinetSet set;
    set.volume_stem = volume_stem_of("data1.hdr");
    EXPECT_EQ(volume_path(set, 1, "cab"), "data1.cab");
    EXPECT_EQ(volume_path(set, 2, "cab"), "data2.cab");
    EXPECT_EQ(volume_path(set, 10, "cab"), "data10.cab");
    EXPECT_EQ(volume_path(set, 0, "cab"), "data0.cab");
    EXPECT_EQ(volume_path(set, 65535, "cab"), "data65535.cab");
    EXPECT_EQ(volume_path(set, 1, "hdr"), "data1.hdr");
}

// The smallest set with a group, so the listing of groups has exactly one block of output to
// compare.
SetSpec one_group_set() {
    SetSpec desc;
    desc.files = {text_file("a.txt", "alpha")};
    desc.groups = {{.name = "Program", .first_file = 0, .last_file = 0}};
    return desc;
}

// One listed group takes four lines: its name and three blank ones. The limit test below counts on
// the same four lines per group.
const std::string ONE_GROUP_OUT = "Program\n\n\n\n";

// One file in each of two volumes.
SetSpec two_volume_set() {
    // The group still covers file 0 only, so b.txt belongs to no group. Its volume number makes
    // the builder write a second cabinet.
    SetSpec desc = one_group_set();
    desc.files.push_back(text_file("b.txt", "beta"));
    desc.files.back().volume = 2;
    return desc;
}

TEST(VolumePattern, ToolOpensTheHeaderFromAnyNameOfTheSet) {
    TempDir dir;
    write_set(one_group_set(), dir.path());
    // Each of these words comes down to the stem data. The file named on the command line need not
    // exist: the set on disk has no data.hdr and no file called just data.
    for (const char* word : {"data1.hdr", "data1.cab", "data3.cab", "data.hdr", "data1", "data"}) {
        auto r = run_tool({"g", "-o", word}, dir.path());
        EXPECT_EQ(r.exit_code, 0) << word;
        EXPECT_EQ(r.out, ONE_GROUP_OUT) << word;
        EXPECT_EQ(r.err, BANNER_O) << word;
    }
}

TEST(VolumePattern, ToolKeepsTheStemsLetterCase) {
    TempDir dir;
    // The stem is given in capitals while the builder's extensions stay small, so the header on
    // disk is DATA1.hdr.
    write_set(one_group_set(), dir.path(), "DATA");
    auto r = run_tool({"g", "-o", "DATA1.HDR"}, dir.path());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, ONE_GROUP_OUT);
    // The stem keeps its case, only the extension is replaced: data1.hdr does not exist, and
    // the file is found as DATA1.hdr in another letter case.
    auto lower = run_tool({"g", "-o", "data1.HDR"}, dir.path());
    EXPECT_EQ(lower.exit_code, 0) << lower.err;
    EXPECT_EQ(lower.out, ONE_GROUP_OUT);
    // With the header gone no name matches in any letter case. The message then shows the name as
    // formed, data1.hdr, and neither the word typed nor the name that was found before.
    std::filesystem::remove(dir / "DATA1.hdr");
    auto missing = run_tool({"g", "-o", "data1.HDR"}, dir.path());
    EXPECT_EQ(missing.exit_code, 2);
    EXPECT_EQ(missing.err, BANNER_O + "\nCould not open data1.hdr\n");
}

TEST(VolumePattern, ToolWithAnAllDigitStemOpens1Hdr) {
    TempDir dir;
    write_set(one_group_set(), dir.path(), "");
    // Makes sure that the fixture has the expected name, so that a failure below points to the
    // tool and not to the builder.
    ASSERT_TRUE(std::filesystem::exists(dir / "1.hdr"));
    auto r = run_tool({"g", "-o", "12.hdr"}, dir.path());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, ONE_GROUP_OUT);
}

TEST(VolumePattern, ToolCutsInsideADottedDirectoryName) {
    TempDir dir;
    std::filesystem::create_directory(dir / "my.dir");
    write_set(one_group_set(), dir.path(), "my");  // my1.hdr beside my.dir
    // The last dot of this path is the one in my.dir, so the cut leaves my and the header is
    // my1.hdr. The directory my.dir is empty, so success can only come from the file beside it.
    auto r = run_tool({"g", "-o", "my.dir/data1"}, dir.path());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, ONE_GROUP_OUT);
}

// A directory where a set file should be cannot be opened, read-only or for writing,
// as if the file were missing.
TEST(OpenCabinetSet, ADirectoryInPlaceOfASetFileCannotBeOpened) {
    {
        TempDir dir;
        // On Linux a plain open for reading succeeds on a directory and the error comes only with
        // the first read. The kind of file therefore has to be looked at for the message to be the
        // same as for a missing file.
        std::filesystem::create_directories(dir / "sub" / "data1.hdr");
        for (const char* command : {"l", "d"}) {
            auto r = run_tool({command, "-o", "sub/data1.hdr", "*"}, dir.path());
            EXPECT_EQ(r.exit_code, 2) << command;
            EXPECT_EQ(r.out, "") << command;
            EXPECT_EQ(r.err, BANNER_O + "\nCould not open sub/data1.hdr\n") << command;
        }
    }
    TempDir dir;
    SetSpec desc = two_volume_set();
    BuiltSet built = write_set(desc, dir.path());
    std::filesystem::remove(dir / "data2.cab");
    std::filesystem::create_directory(dir / "data2.cab");
    // The header is intact and loads. The run ends only when b.txt is wanted, because its data
    // lies in volume 2, where the directory now stands.
    auto r = run_tool({"e", "-o", "data1.hdr", "b.txt"}, dir.path());
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, BANNER_O + "\nCould not open data2.cab\n");
}

TEST(OpenCabinetSet, MissingHeaderNamesThePathTriedInNativeForm) {
    TempDir dir;
    std::filesystem::create_directory(dir / "sub");
    // The word names volume 3, but the catalogue is in the header, so sub/data1.hdr is the path
    // tried and reported. Without -o the longer form of the banner is expected.
    auto r = run_tool({"g", "sub/data3.cab"}, dir.path());
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, BANNER + "\nCould not open sub/data1.hdr\n");
}

TEST(OpenCabinetSet, VolumesOpenByNumberThroughThePattern) {
    TempDir dir;
    SetSpec desc = two_volume_set();
    BuiltSet built = write_set(desc, dir.path());
    ASSERT_EQ(built.volumes.size(), 2u);
    CabinetSet set = open_set(built.header);
    // The expected path goes through program_form because the set holds its paths in the program's
    // own form and not as the file system library gives them.
    EXPECT_EQ(volume_path(set, 2, "cab"), testing::program_form(dir / "data2.cab"));
    // The result carries the open file together with the volume number and the header block
    // already read, so a caller need not keep the number on the side.
    OpenedVolume volume = open_volume_and_read_header(set, 2, "cab", OpenMode::read_only);
    EXPECT_TRUE(volume.file.is_open());
    EXPECT_EQ(volume.number, 2u);
    EXPECT_EQ(volume.block.common.signature, CAB_SIGNATURE);
    // The set has two volumes. A missing one ends the run with code 2, the same code as for a
    // missing header.
    EXPECT_EQ(testing::exit_code_of([&] { open_volume(set, 3, "cab", OpenMode::read_only); }), 2);
}

TEST(OpenCabinetSet, VolumeWithAWrongSignatureDrawsTheWarningAndGoesOn) {
    TempDir dir;
    SetSpec desc = one_group_set();
    desc.volume_signature = 0x12345678;
    BuiltSet built = write_set(desc, dir.path());
    // The set is opened before the capture begins, so the captured text comes from opening the
    // volume and from nothing else.
    CabinetSet set = open_set(built.header);
    ::testing::internal::CaptureStderr();
    OpenedVolume volume = open_volume_and_read_header(set, 1, "cab", OpenMode::read_only);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), testing::NOT_ISHIELD);
    // The block is handed back as read, with the wrong signature in it. The warning is the only
    // effect, and a caller that must have a valid volume has to look at the signature itself.
    EXPECT_EQ(volume.block.common.signature, 0x12345678u);
}

// Opening a volume ahead of its turn shows nothing and waits for nothing: where the open in
// turn would warn, fail or wait for a writer, there is simply no volume.
TEST(OpenCabinetSet, AVolumeOpensQuietlyOnlyWhereNothingWouldShowOrWait) {
    TempDir dir;
    SetSpec desc = two_volume_set();
    BuiltSet built = write_set(desc, dir.path());
    CabinetSet set = open_set(built.header);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // Volume 2 has to be opened while the set is still whole, since the next steps spoil the files
    // of volume 1. The results are kept in variables and checked after both captures have ended.
    std::optional<OpenedVolume> good = open_volume_quietly(set, 2);
    const bool missing = open_volume_quietly(set, 3).has_value();
    testing::write_file_bytes(built.volumes[0], std::vector<std::uint8_t>(40, 0));  // short block
    const bool short_block = open_volume_quietly(set, 1).has_value();
    // The regular file must go first, because mkfifo fails on a path that already exists.
    std::filesystem::remove(built.volumes[0]);
    ASSERT_EQ(mkfifo(built.volumes[0].c_str(), 0644), 0);  // nobody ever writes to it
    // An ordinary open of a FIFO for reading blocks until a writer comes. With no writer here, an
    // open that waits would hang the test instead of failing it.
    const bool fifo = open_volume_quietly(set, 1).has_value();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(good.has_value());
    EXPECT_EQ(good->number, 2u);
    EXPECT_EQ(good->block.common.signature, CAB_SIGNATURE);
    EXPECT_FALSE(missing);
    EXPECT_FALSE(short_block);
    EXPECT_FALSE(fifo);

    desc.volume_signature = 0x12345678;
    TempDir other;
    // The second set goes into a directory of its own, because the first one now has a FIFO in
    // place of volume 1. Both built and set are replaced, so the check below concerns the new
    // files.
    built = write_set(desc, other.path());
    set = open_set(built.header);
    ::testing::internal::CaptureStderr();
    // Here the quiet open differs from open_volume_and_read_header, which warns about the same
    // signature and still returns the volume.
    EXPECT_FALSE(open_volume_quietly(set, 2).has_value());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(OpenCabinetSet, RedirectOpensTheTargetForTheExactName) {
    TempDir dir;
    std::filesystem::create_directory(dir / "real");
    BuiltSet built = write_set(one_group_set(), dir / "real");
    // The directory nowhere does not exist, so the header can only come from the redirect target.
    // The name formed from the cabinet path must equal the first member of the Redirect for that
    // to happen.
    CabinetSet set =
        open_cabinet_set("nowhere\\data1.hdr", OpenMode::read_only,
                         Redirect{"nowhere\\data1.hdr", testing::program_form(built.header)});
    EXPECT_EQ(set.file_groups.size(), 1u);
    // Another name is not redirected.
    EXPECT_EQ(testing::exit_code_of([&] { open_volume(set, 1, "cab", OpenMode::read_only); }), 2);
}

// ---------------------------------------------------------------------------------------
// Files of the set in any letter case

// Makes empty files, and directories for names that end with '/'.
void make_entries(const std::filesystem::path& dir, const std::vector<std::string>& names) {
    // Files are made empty because the lookup goes by name and kind, not by content. Names must
    // not be empty, as back() needs at least one character. The ending slash is only a mark and is
    // cut off before the directory is made.
    for (const std::string& name : names) {
        if (name.back() == '/')
            std::filesystem::create_directory(dir / name.substr(0, name.size() - 1));
        else
            testing::write_file_bytes(dir / name, {});
    }
}

// Gives a set that knows its names but has no catalogue. The headers made by these tests are empty
// or missing, so they could not be loaded, and the lookup needs nothing from them.
CabinetSet named_set(const std::filesystem::path& dir, const std::string& header_name) {
    return name_cabinet_set(testing::program_form(dir / header_name), std::nullopt);
}

TEST(SetFilePath, TheNameAsFormedElseTheFirstFileOfThatNameInAnyLetterCase) {
    // One case lists what lies in the directory, the path the set is named by, the volume number
    // and extension asked for, and the name expected back. That name may differ from the formed
    // one in letter case, or be the formed one when nothing matches.
    struct Case {
        std::vector<std::string> on_disk;
        std::string cabinet_path;
        std::uint32_t number;
        std::string extension;
        std::string found;
    };
    // An exact match comes first. Otherwise the lowest name in byte order is taken, and capitals
    // sort before small letters: DATA2.cAB comes before DATA2.cab, since A is 0x41 and a is 0x61.
    // The case must cover the whole name, so DATA2.CAB.OLD and XDATA2.CAB do not count. The two
    // UTF-8 cases differ in the bytes 0x89 and 0xA9, which are not ASCII letters and so have to be
    // equal as they stand.
    const Case cases[] = {
        {{"data1.hdr", "DATA1.HDR"}, "DATA1.HDR", 1, "hdr", "DATA1.HDR"},
        {{"data1.hdr", "DATA1.HDR"}, "data1.hdr", 1, "hdr", "data1.hdr"},
        {{"DATA1.HDR", "DATA2.CAB"}, "data1.hdr", 1, "hdr", "DATA1.HDR"},
        {{"DATA1.HDR", "DATA2.CAB"}, "DATA1.HDR", 2, "cab", "DATA2.CAB"},
        {{"Data1.hdr", "data10.Cab"}, "data1.hdr", 10, "cab", "data10.Cab"},
        // Equal without regard to case: byte by byte, the first.
        {{"data2.Cab", "Data2.CAB", "DATA2.cab", "DATA2.cAB"}, "data1.hdr", 2, "cab", "DATA2.cAB"},
        // None: the name as formed.
        {{"DATA1.HDR"}, "DATA1.HDR", 2, "cab", "DATA2.cab"},
        {{"DATA12.CAB", "DATA2.CAB.OLD", "XDATA2.CAB", "DATA2.CA"}, "x", 2, "cab", "x2.cab"},
        // Only ASCII letters match in another case.
        {{"DAT\xc3\x89"
          "1.HDR"},
         "dat\xc3\xa9"
         "1.hdr",
         1,
         "hdr",
         "dat\xc3\xa9"
         "1.hdr"},
        {{"DAT\xc3\xa9"
          "1.HDR"},
         "dat\xc3\xa9"
         "1.hdr",
         1,
         "hdr",
         "DAT\xc3\xa9"
         "1.HDR"},
        // A directory is not a file of the set.
        {{"DATA2.CAB/", "data2.CAB"}, "data1.hdr", 2, "cab", "data2.CAB"},
        {{"DATA2.CAB/"}, "data1.hdr", 2, "cab", "data2.cab"},
        {{"data2.cab/", "DATA2.CAB"}, "data1.hdr", 2, "cab", "DATA2.CAB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cabinet_path + " " + std::to_string(c.number) + " in " +
                     ::testing::PrintToString(c.on_disk));
        // Each case gets a fresh directory, so files left from an earlier case cannot match by
        // chance.
        TempDir dir;
        make_entries(dir.path(), c.on_disk);
        CabinetSet set = named_set(dir.path(), c.cabinet_path);
        EXPECT_EQ(set_file_path(set, c.number, c.extension), testing::program_form(dir / c.found));
    }
}

TEST(SetFilePath, TheRedirectGivesItsTargetAndTheCurrentDirectoryIsLookedInto) {
    TempDir dir;
    make_entries(dir.path(), {"DATA1.HDR", "OTHER.HDR"});
    CabinetSet set =
        name_cabinet_set("data1.hdr", Redirect{"data1.hdr", testing::program_form(dir / "x")});
    // The target x was never made, and still it is returned. A redirect is therefore answered
    // without looking for the file or for other letter cases.
    EXPECT_EQ(set_file_path(set, 1, "hdr"), testing::program_form(dir / "x"));
    set.redirect.reset();
    // The name data1.hdr has no directory part, so the search depends on the current directory of
    // the process. This object changes it for the rest of the test, and the name found comes back
    // without a directory too.
    testing::WorkingDirectory here(dir.path());
    EXPECT_EQ(set_file_path(set, 1, "hdr"), "DATA1.HDR");
}

// An edit deletes volumes while the run goes on: a file gone is no longer found, and a file
// made under the name as formed is.
TEST(SetFilePath, FollowsFilesRemovedAndMadeDuringTheRun) {
    TempDir dir;
    make_entries(dir.path(), {"DATA2.CAB", "data2.CAB"});
    // One set serves for the whole test, so each call has to look at the disk again. A result
    // remembered from an earlier call would name a file that has been removed.
    CabinetSet set = named_set(dir.path(), "data1.hdr");
    auto in_dir = [&](const char* name) { return testing::program_form(dir / name); };
    // Neither file has the formed name data2.cab. DATA2.CAB wins because D sorts before d.
    EXPECT_EQ(set_file_path(set, 2, "cab"), in_dir("DATA2.CAB"));
    std::filesystem::remove(dir / "DATA2.CAB");
    EXPECT_EQ(set_file_path(set, 2, "cab"), in_dir("data2.CAB"));
    std::filesystem::remove(dir / "data2.CAB");
    // Nothing matches any more, so the path returned names a file that does not exist. A caller
    // learns that only on opening it. The last check expects the same path, this time because the
    // file is there.
    EXPECT_EQ(set_file_path(set, 2, "cab"), in_dir("data2.cab"));
    make_entries(dir.path(), {"data2.cab"});
    EXPECT_EQ(set_file_path(set, 2, "cab"), in_dir("data2.cab"));
}

// ---------------------------------------------------------------------------------------
// Loading: counts and order

SetSpec groups_set(std::size_t count, std::optional<std::uint8_t> bucket = std::nullopt) {
    // The groups all cover file 0, so only their number matters. A given bucket puts them into one
    // single chain; without it the builder chooses the buckets.
    SetSpec desc;
    desc.files = {text_file("a.txt", "alpha")};
    for (std::size_t i = 0; i < count; ++i)
        desc.groups.push_back(
            {.name = "G" + std::to_string(i), .first_file = 0, .last_file = 0, .bucket = bucket});
    return desc;
}

SetSpec components_set(std::size_t count, std::optional<std::uint8_t> bucket = std::nullopt) {
    // The components list no file groups, so the limit under test is that on components and the
    // one on groups cannot be met first.
    SetSpec desc;
    desc.files = {text_file("a.txt", "alpha")};
    for (std::size_t i = 0; i < count; ++i)
        desc.components.push_back({.name = "C" + std::to_string(i), .bucket = bucket});
    return desc;
}

TEST(LoadLimits, FiveHundredElevenFileGroupsLoad) {
    // The limit has to be the same however the groups are spread: once with the builder's buckets
    // and once with one chain of 511 links in bucket 7.
    for (auto bucket : {std::optional<std::uint8_t>{}, std::optional<std::uint8_t>{7}}) {
        TempDir dir;
        BuiltSet built = write_set(groups_set(511, bucket), dir.path());
        CabinetSet set = open_set(built.header);
        EXPECT_EQ(set.file_groups.size(), 511u);
        auto r = run_tool({"g", "-o", "data1.hdr"}, dir.path());
        EXPECT_EQ(r.exit_code, 0);
        // Four lines for each group make 2044 line ends, which shows that none is left out of the
        // listing.
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 511 * 4);
    }
}

TEST(LoadLimits, FiveHundredTwelveFileGroupsEndTheRun) {
    for (auto bucket : {std::optional<std::uint8_t>{}, std::optional<std::uint8_t>{70}}) {
        TempDir dir;
        write_set(groups_set(512, bucket), dir.path());
        // The limit is met while the catalogue is loaded, so the commands that do not list groups
        // end the same way. Standard output stays empty, because the load comes before the first
        // line is printed.
        for (const char* command : {"g", "l", "c", "t"}) {
            auto r = run_tool({command, "data1.hdr"}, dir.path());
            EXPECT_EQ(r.exit_code, 28) << command;
            EXPECT_EQ(r.out, "") << command;
            EXPECT_EQ(r.err, BANNER + "\nToo many File Groups, recompile with a larger buffer\n")
                << command;
        }
    }
}

TEST(LoadLimits, FiveHundredElevenComponentsLoadAndFiveHundredTwelveEndTheRun) {
    {
        TempDir dir;
        BuiltSet built = write_set(components_set(511), dir.path());
        // 511 is the largest count that loads, the same as for groups.
        EXPECT_EQ(open_set(built.header).components.size(), 511u);
    }
    // The second round hangs all 512 components in bucket 0, so the count must go on within one
    // chain and not start again for each bucket.
    for (auto bucket : {std::optional<std::uint8_t>{}, std::optional<std::uint8_t>{0}}) {
        TempDir dir;
        write_set(components_set(512, bucket), dir.path());
        auto r = run_tool({"c", "-o", "data1.hdr"}, dir.path());
        EXPECT_EQ(r.exit_code, 28);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, BANNER_O + "\nToo many Components, recompile with a larger buffer\n");
    }
}

// Gives the names in loaded order, which is the order that positions refer to. A group record
// holds only the offset of its name, so each name is fetched from the catalogue separately.
std::vector<std::string> group_names(const CabinetSet& set) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < set.file_groups.size(); ++i)
        names.push_back(catalogue_string(set, file_group_at(set, i).name_offset));
    return names;
}

TEST(LoadOrder, FileGroupsSortByFirstFile) {
    TempDir dir;
    SetSpec desc;
    for (int i = 0; i < 10; ++i) desc.files.push_back(text_file("f" + std::to_string(i), "x"));
    // Listed from last to first, so the expected order can only come from sorting and not from the
    // order in which the groups were written.
    desc.groups = {{.name = "Seven", .first_file = 7, .last_file = 9},
                   {.name = "Three", .first_file = 3, .last_file = 6},
                   {.name = "Zero", .first_file = 0, .last_file = 2}};
    BuiltSet built = write_set(desc, dir.path());
    CabinetSet set = open_set(built.header);
    EXPECT_EQ(group_names(set), (std::vector<std::string>{"Zero", "Three", "Seven"}));
}

TEST(LoadOrder, FirstFileComparesAsSigned) {
    TempDir dir;
    SetSpec desc;
    desc.files = {text_file("a", "x")};
    // Read as signed 32-bit values, 0x80000000 is -2147483648 and 0xFFFFFFFF is -1, so both come
    // before 5, and 0x7FFFFFFF comes last. An unsigned comparison would put Low first. The ranges
    // go far beyond the single file, which loading does not object to.
    desc.groups = {{.name = "Low", .first_file = 5, .last_file = 5},
                   {.name = "Negative", .first_file = 0x80000000u, .last_file = 0xFFFFFFFFu},
                   {.name = "MinusOne", .first_file = 0xFFFFFFFFu, .last_file = 0},
                   {.name = "High", .first_file = 0x7FFFFFFFu, .last_file = 0x7FFFFFFFu}};
    BuiltSet built = write_set(desc, dir.path());
    CabinetSet set = open_set(built.header);
    EXPECT_EQ(group_names(set), (std::vector<std::string>{"Negative", "MinusOne", "Low", "High"}));
}

TEST(LoadOrder, EqualFirstFilesKeepTheirBucketOrder) {
    TempDir dir;
    SetSpec desc;
    desc.files = {text_file("a", "x"), text_file("b", "y")};
    // Enough groups that an unstable sort would show; buckets scatter the SetSpec order.
    std::vector<std::string> expected_ones, expected_zeros;
    for (int i = 0; i < 60; ++i) {
        // 37 and 71 have no common factor, so the 60 groups land in 60 different buckets, in an
        // order unlike that of their numbers: G1 goes to bucket 37 and G2 to bucket 3.
        const auto bucket = static_cast<std::uint8_t>((i * 37) % 71);
        // Every third group starts at file 0 and the rest at file 1. That gives 20 and 40 equal
        // keys, within which the sort has to keep the order it found.
        const std::uint32_t first = (i % 3 == 0) ? 0 : 1;
        desc.groups.push_back({.name = "G" + std::to_string(i),
                               .first_file = first,
                               .last_file = 1,
                               .bucket = bucket});
    }
    // The bucket order: bucket 0 to 70, each chain in SetSpec order.
    for (int b = 0; b < 71; ++b)
        for (int i = 0; i < 60; ++i)
            if ((i * 37) % 71 == b)
                ((i % 3 == 0) ? expected_zeros : expected_ones).push_back("G" + std::to_string(i));
    // The groups that start at file 0 come first and each part keeps its bucket order. The first
    // part begins with G0 from bucket 0 and G48 from bucket 1, the second with G25 from bucket 2
    // and G2 from bucket 3.
    std::vector<std::string> expected = expected_zeros;
    expected.insert(expected.end(), expected_ones.begin(), expected_ones.end());
    BuiltSet built = write_set(desc, dir.path());
    EXPECT_EQ(group_names(open_set(built.header)), expected);
}

TEST(LoadOrder, SharedBucketChainsKeepLinkOrderForEqualFirstFiles) {
    TempDir dir;
    SetSpec desc;
    desc.files = {text_file("a", "x")};
    desc.groups = {{.name = "A", .first_file = 0, .last_file = 0, .bucket = 5},
                   {.name = "B", .first_file = 0, .last_file = 0, .bucket = 1},
                   {.name = "C", .first_file = 0, .last_file = 0, .bucket = 5},
                   {.name = "D", .first_file = 0, .last_file = 0, .bucket = 1}};
    BuiltSet built = write_set(desc, dir.path());
    // Bucket 1 is read before bucket 5, and within a chain the links keep the order of the spec.
    // With equal first files the sort moves nothing, so B and D come before A and C.
    EXPECT_EQ(group_names(open_set(built.header)), (std::vector<std::string>{"B", "D", "A", "C"}));
}

TEST(LoadOrder, ComponentsKeepBucketOrder) {
    TempDir dir;
    SetSpec desc;
    desc.components = {{.name = "C0", .bucket = 3},
                       {.name = "C1", .bucket = 1},
                       {.name = "C2", .bucket = 1},
                       {.name = "C3", .bucket = 0},
                       {.name = "C4", .bucket = 70}};
    BuiltSet built = write_set(desc, dir.path());
    CabinetSet set = open_set(built.header);
    std::vector<std::string> names;
    // Components are kept as offsets into the descriptor, so each record is read from there before
    // its name can be looked up.
    for (std::uint32_t offset : set.components)
        names.push_back(catalogue_string(set, read_component(set.descriptor, offset).name_offset));
    // Components are not sorted after loading: C3 from bucket 0, C1 and C2 from bucket 1 in chain
    // order, C0 from bucket 3 and C4 from bucket 70. Code that shows a component by position
    // depends on this.
    EXPECT_EQ(names, (std::vector<std::string>{"C3", "C1", "C2", "C0", "C4"}));
}

TEST(LoadOrder, SetupTypesComeFromTheSetupTypeBlock) {
    TempDir dir;
    SetSpec desc;
    desc.setup_types = {{.name = "Typical"}, {.name = "Custom"}};
    BuiltSet built = write_set(desc, dir.path());
    CabinetSet set = open_set(built.header);
    EXPECT_EQ(set.setup_type_count, 2u);
    // Compares record offsets with the builder's own layout, so the order is checked without
    // reading any name. No bucket is given for setup types; they keep the order of the spec.
    EXPECT_EQ(setup_type_offset(set, 0), built.layout.setup_type_records[0]);
    EXPECT_EQ(setup_type_offset(set, 1), built.layout.setup_type_records[1]);
}

TEST(LoadCatalogue, DirectoriesAndFilesWithTheirNames) {
    TempDir dir;
    SetSpec desc;
    desc.directories = {"", "bin", "doc\\en"};
    desc.files = {text_file("a.txt", "alpha", testing::Storage::compressed, 2),
                  {.name = "gone", .vacant = true},
                  text_file("b.exe", "beta", testing::Storage::plain, 1)};
    BuiltSet built = write_set(desc, dir.path());
    CabinetSet set = open_set(built.header);
    EXPECT_EQ(set.directories.names, (std::vector<std::string>{"", "bin", "doc\\en"}));
    ASSERT_EQ(set.files.size(), 3u);
    EXPECT_EQ(set.files[0].name, "a.txt");
    EXPECT_EQ(set.directory_of(set.files[0]), "doc\\en");
    EXPECT_TRUE(set.files[1].is_vacant());
    // The spec calls this entry gone, but a vacant entry loads with an empty name. It still takes
    // its place, so b.exe stays at index 2 and the file numbers used by the groups remain right.
    EXPECT_EQ(set.files[1].name, "");
    EXPECT_EQ(set.files[2].name, "b.exe");
    EXPECT_EQ(set.directory_of(set.files[2]), "bin");
}

TEST(LoadCatalogue, DirectoryIndexBeyondTheTableIsTheTopLevel) {
    TempDir dir;
    SetSpec desc;
    desc.directories = {"", "bin"};
    desc.files = {text_file("a.txt", "alpha")};
    // Written straight into the entry, since the table has only the indexes 0 and 1. Loading
    // accepts the value; it matters only when the directory is asked for.
    desc.files[0].raw.directory_index = 9;
    BuiltSet built = write_set(desc, dir.path());
    CabinetSet set = open_set(built.header);
    EXPECT_EQ(set.directory_of(set.files[0]), "");
    auto r = run_tool({"l", "-o", "data1.hdr"}, dir.path());
    EXPECT_EQ(r.exit_code, 0);
    char line[200];
    // 5 is the length of alpha. The stored size is taken from the builder's layout, because it
    // depends on how the data was stored. The name appears without a directory, as for a file at
    // the top level.
    std::snprintf(line, sizeof line, "02-01-2002 12:00 %10d A___ %10d %4d a.txt\n", 5,
                  static_cast<int>(built.layout.files[0].stored.size()), 0);
    EXPECT_EQ(r.out, line);
}

// ---------------------------------------------------------------------------------------
// The -g option against the loaded set

SetSpec three_groups() {
    SetSpec desc;
    // Six files give each of the three groups two of its own, so the groups differ in first_file
    // and their sorted order has no ties.
    for (int i = 0; i < 6; ++i) desc.files.push_back(text_file("f" + std::to_string(i), "x"));
    // Bucket order Later, Middle, First; sorted order First, Middle, Later.
    desc.groups = {{.name = "Later", .first_file = 4, .last_file = 5},
                   {.name = "Middle", .first_file = 2, .last_file = 3},
                   {.name = "First", .first_file = 0, .last_file = 1}};
    return desc;
}

TEST(GroupOption, ByNameInAnyLetterCaseByPositionAndEmpty) {
    TempDir dir;
    write_set(three_groups(), dir.path());
    // A number is a position in the sorted order, so 0 is First although that group was written
    // last. An empty value means the first group as well, and a plus sign before the number is
    // accepted.
    const std::pair<std::string, std::string> cases[] = {
        {"-gmiddle", "Middle"}, {"-gMIDDLE", "Middle"}, {"-gMiddle", "Middle"},
        {"-g0", "First"},       {"-g", "First"},        {"-g2", "Later"},
        {"-g+1", "Middle"},     {"-gfIrSt", "First"},
    };
    for (const auto& [option, name] : cases) {
        auto r = run_tool({"g", "-o", option, "data1.hdr"}, dir.path());
        EXPECT_EQ(r.exit_code, 0) << option;
        EXPECT_EQ(r.out, name + "\n\n\n\n") << option;
    }
}

TEST(GroupOption, InvalidValuesEndWithExitCode22) {
    TempDir dir;
    write_set(three_groups(), dir.path());
    // With three groups the positions end at 2, so 3 is the first one too many. Negative numbers
    // do not count from the end. A name must match in full: a missing letter or an added space
    // makes it another name, and 2x is neither a valid position nor the name of a group.
    for (const char* option :
         {"-g3", "-g-1", "-g99", "-g-2147483648", "-gNone", "-gMiddl", "-gMiddle ", "-g2x"}) {
        for (const char* command : {"g", "l"}) {
            auto r = run_tool({command, option, "data1.hdr"}, dir.path());
            EXPECT_EQ(r.exit_code, 22) << option << " " << command;
            EXPECT_EQ(r.out, "") << option;
            // Unlike the message for a file that cannot be opened, this one follows the banner
            // without an empty line between them.
            EXPECT_EQ(r.err, BANNER + "Invalid FileGroup specified\n") << option;
        }
    }
}

TEST(GroupOption, AnyValueInASetWithoutGroupsIsInvalid) {
    TempDir dir;
    SetSpec desc;
    desc.files = {text_file("a", "x")};
    write_set(desc, dir.path());
    // Position 0 and the empty value pick the first group elsewhere. Here there is none, so they
    // fail as well, and no later code is handed a position without a group behind it.
    for (const char* option : {"-g0", "-g", "-gAny", "-g-1"}) {
        auto r = run_tool({"g", "-o", option, "data1.hdr"}, dir.path());
        EXPECT_EQ(r.exit_code, 22) << option;
        EXPECT_EQ(r.err, BANNER_O + "Invalid FileGroup specified\n") << option;
    }
    // c and t ignore -g.
    auto c = run_tool({"c", "-o", "-gAny", "data1.hdr"}, dir.path());
    EXPECT_EQ(c.exit_code, 0);
    auto t = run_tool({"t", "-o", "-g5", "data1.hdr"}, dir.path());
    EXPECT_EQ(t.exit_code, 0);
}

TEST(GroupOption, ResolveThroughTheLibrary) {
    TempDir dir;
    BuiltSet built = write_set(three_groups(), dir.path());
    CabinetSet set = open_set(built.header);

    Options options;
    options.file_group = {FileGroupOption::Kind::name, 0, "later"};
    // Resolving changes the option in place. It goes in as the name later and comes out as
    // position 2, so code that runs afterwards deals with positions only.
    resolve_file_group_option(set, options.file_group);
    EXPECT_EQ(options.group_position(), 2u);

    options.file_group = {};
    resolve_file_group_option(set, options.file_group);
    // An option that was not given stays none and does not turn into position 0. Otherwise a run
    // without -g would be narrowed to the first group.
    EXPECT_TRUE(options.file_group.is_none());

    options.file_group = FileGroupOption::position(1);
    resolve_file_group_option(set, options.file_group);
    EXPECT_EQ(options.group_position(), 1u);

    // 3 equals the number of groups, so the check has to refuse a position equal to the count. -1
    // must be compared as signed or caught on its own.
    for (std::int32_t bad : {3, -1, 1000}) {
        options.file_group = FileGroupOption::position(bad);
        ::testing::internal::CaptureStderr();
        auto code =
            testing::exit_code_of([&] { resolve_file_group_option(set, options.file_group); });
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Invalid FileGroup specified\n");
        EXPECT_EQ(code, 22) << bad;
    }
}

// ---------------------------------------------------------------------------------------
// highest_volume

TEST(HighestVolume, AllVacantOrVolumeZeroIsOne) {
    {
        TempDir dir;
        SetSpec desc;
        // No entry here names a volume above 1. The result is still 1 and not 0, so a caller can
        // count volumes from 1 without a special case.
        desc.files = {{.name = "a", .vacant = true}, {.name = "b", .vacant = true}};
        BuiltSet built = write_set(desc, dir.path());
        EXPECT_EQ(highest_volume(open_set(built.header)), 1u);
    }
    {
        TempDir dir;
        SetSpec desc;
        FileSpec nothing = text_file("a", "x");
        nothing.volume = 0;
        desc.files = {nothing};
        BuiltSet built = write_set(desc, dir.path());
        CabinetSet set = open_set(built.header);
        // Makes sure that the 0 was really stored and loaded. The 1 returned next is therefore the
        // lower limit and not the volume of the file.
        EXPECT_EQ(set.files[0].volume, 0);
        EXPECT_EQ(highest_volume(set), 1u);
    }
    {
        TempDir dir;
        // No file is added to this spec, so the largest volume has to be found without a first
        // entry to start from.
        BuiltSet built = write_set(SetSpec{}, dir.path());
        EXPECT_EQ(highest_volume(open_set(built.header)), 1u);
    }
}

TEST(HighestVolume, LargestVolumeVacantEntriesIncluded) {
    TempDir dir;
    SetSpec desc;
    FileSpec in_three = text_file("a", "x");
    in_three.volume = 3;
    FileSpec vacant{.name = "v", .vacant = true};
    // Set through raw so that the number is in the stored entry although the entry is vacant. The
    // entry joins the list only for the second set.
    vacant.raw.volume = 5;
    desc.files = {text_file("b", "y"), in_three};
    BuiltSet built = write_set(desc, dir.path());
    EXPECT_EQ(highest_volume(open_set(built.header)), 3u);

    TempDir dir2;
    desc.files.push_back(vacant);
    BuiltSet built2 = write_set(desc, dir2.path());
    // The same files plus the vacant entry raise the result from 3 to 5. Code that wants only
    // volumes with live files cannot use this number for it. The second directory keeps the two
    // sets apart.
    EXPECT_EQ(highest_volume(open_set(built2.header)), 5u);
}

}  // namespace
}  // namespace is6cab

namespace is6cab {
namespace {

// The set's own files are known by what they are on disk, not by their names.
TEST(SetFiles, KnowsTheHeaderAndEveryVolumeByDeviceAndInode) {
    TempDir dir;
    SetSpec desc = two_volume_set();
    BuiltSet built = write_set(desc, dir.path());
    // A hard link is another name for the same inode, so other.bin counts as volume 2 although its
    // name has nothing in common with the set.
    std::filesystem::create_hard_link(dir / "data2.cab", dir / "other.bin");
    // The link holds a relative target, which is resolved from the directory of the link. To be
    // recognised it has to be followed, as its own inode differs from that of the header.
    std::filesystem::create_symlink("data1.hdr", dir / "link.hdr");
    testing::write_file_bytes(dir / "plain.txt", {1, 2, 3});
    CabinetSet set = open_set(built.header);
    // Made after the links and plain.txt are in place, from a set whose two volumes and header are
    // on disk.
    SetFiles files(set);
    auto in_dir = [&](const char* name) { return testing::program_form(dir / name); };
    EXPECT_TRUE(files.contains(in_dir("data1.hdr")));
    EXPECT_TRUE(files.contains(in_dir("data1.cab")));
    EXPECT_TRUE(files.contains(in_dir("other.bin")));
    EXPECT_TRUE(files.contains(in_dir("link.hdr")));
    EXPECT_FALSE(files.contains(in_dir("plain.txt")));
    // A path that does not exist has no inode to compare. The answer is a plain no and not an
    // error, so a caller can ask about a file it has yet to create.
    EXPECT_FALSE(files.contains(in_dir("missing.txt")));
}

}  // namespace
}  // namespace is6cab
