// The seam through which an edit changes the set's files: what the held volumes write out,
// what an appender copies, and the states in which each call is allowed.

#include <gtest/gtest.h>

#include <stdexcept>

#include "base/diagnostics.hpp"
#include "base/exit.hpp"
#include "builder/cab_builder.hpp"
#include "cabset/bytes.hpp"
#include "cabset/catalogue_support.hpp"
#include "edit/transaction/edit_transaction.hpp"
#include "support/temp_dir.hpp"

namespace is6cab::testing {
namespace {

// One plain file of `size` random bytes in volume 1, which is then 84 bytes longer.
BuiltSet one_plain_file(const TempDir& dir, std::size_t size) {
    SetSpec desc;
    desc.files = {
        {.name = "big.bin", .data = pseudo_random_bytes(size, 9), .storage = Storage::plain}};
    return write_set(desc, dir.path());
}

// A block that overlaps its new place arrives whole, however far it moves; the cut below the
// old length waits for the commit, and a rollback gives back every byte.
TEST(EditTransaction, AHeldCutMovesItsBlockDownOverItselfAndRollsBack) {
    for (const std::uint64_t distance : {1ull, 100ull, 1ull << 20, (1ull << 20) + 1}) {
        SCOPED_TRACE(distance);
        TempDir dir;
        const BuiltSet built = one_plain_file(dir, 3u << 20);
        const std::vector<std::uint8_t> original = read_file_bytes(built.volumes[0]);
        CabinetSet set = open_set(built.header, OpenMode::read_write);
        EditTransaction edit(set);
        const std::uint64_t start = HEADER_BLOCK_SIZE + distance + 7;
        edit.volume(1).cut({start, start + distance, original.size()});
        EXPECT_EQ(edit.volume(1).length(), original.size() - distance);
        // Held: nothing has reached the file yet.
        EXPECT_TRUE(read_file_bytes(built.volumes[0]) == original);
        edit.write_out();

        std::vector<std::uint8_t> expected = original;
        std::copy(original.begin() + static_cast<std::ptrdiff_t>(start + distance), original.end(),
                  expected.begin() + static_cast<std::ptrdiff_t>(start));
        const std::vector<std::uint8_t> after = read_file_bytes(built.volumes[0]);
        ASSERT_EQ(after.size(), original.size());
        EXPECT_TRUE(std::equal(after.begin(), after.end() - static_cast<std::ptrdiff_t>(distance),
                               expected.begin()));

        edit.roll_back();
        EXPECT_EQ(edit.state(), EditState::rolled_back);
        EXPECT_TRUE(read_file_bytes(built.volumes[0]) == original);
        EXPECT_FALSE(std::filesystem::exists(dir / "data1.hdr-journal"));
    }
}

// Bytes appended from another file, or from the volume's own bytes through a handle of its
// own, arrive whole, whichever way the system copies them: in the kernel within one file
// system, through the program's buffer from another one (a file in /dev/shm, where there is
// one). A source that ends early is a read failure.
TEST(EditTransaction, AnAppenderCopiesFromAnotherFileOrTheVolumeItself) {
    const std::vector<std::uint8_t> source_bytes = pseudo_random_bytes((3u << 20) + 17, 4);
    TempDir dir;
    std::vector<std::filesystem::path> sources{dir / "source"};
    if (std::filesystem::is_directory("/dev/shm"))
        sources.push_back("/dev/shm/is6cab-append-" + dir.path().filename().string());
    for (const auto& source_path : sources) {
        SCOPED_TRACE(source_path);
        const BuiltSet built = one_plain_file(dir, 5000 - HEADER_BLOCK_SIZE);
        const std::vector<std::uint8_t> volume_bytes = read_file_bytes(built.volumes[0]);
        write_file_bytes(source_path, source_bytes);
        File source = *File::open(program_form(source_path), OpenMode::read_only);
        File own = *File::open(program_form(built.volumes[0]), OpenMode::read_only);
        CabinetSet set = open_set(built.header, OpenMode::read_write);
        EditTransaction edit(set);
        EditedVolume& volume = edit.volume(1);
        {
            VolumeAppender appender = edit.begin_append(volume);
            EXPECT_EQ(appender.start(), 5000u);
            appender.copy_from(source, 7, source_bytes.size() - 7);
            appender.copy_from(own, 100, 900);
            EXPECT_EQ(appender.finish(appender.end()), 5000u);
        }
        EXPECT_EQ(volume.length(), 5000 + source_bytes.size() - 7 + 900);

        std::vector<std::uint8_t> expected = volume_bytes;
        expected.insert(expected.end(), source_bytes.begin() + 7, source_bytes.end());
        expected.insert(expected.end(), volume_bytes.begin() + 100, volume_bytes.begin() + 1000);
        EXPECT_TRUE(read_file_bytes(built.volumes[0]) == expected);

        int code = 0;
        try {
            VolumeAppender appender = edit.begin_append(volume);
            appender.copy_from(source, 10, source_bytes.size());
        } catch (const ProgramExit& exit) {
            code = exit.code;
        }
        EXPECT_EQ(code, EXIT_READ);
        edit.roll_back();
        EXPECT_TRUE(read_file_bytes(built.volumes[0]) == volume_bytes);
        std::filesystem::remove(source_path);
    }
}

// Each call checks the state it needs: a fault of the program, never a write around the
// journal.
TEST(EditTransaction, ACallInAStateThatDoesNotAllowItIsAFault) {
    TempDir dir;
    const BuiltSet built = one_plain_file(dir, 1000);
    const std::vector<std::uint8_t> original = read_file_bytes(built.volumes[0]);
    CabinetSet set = open_set(built.header, OpenMode::read_write);
    {
        EditTransaction edit(set);
        EditedVolume& volume = edit.volume(1);
        EXPECT_EQ(edit.state(), EditState::idle);
        VolumeAppender appender = edit.begin_append(volume);
        EXPECT_EQ(edit.state(), EditState::journalled);
        EXPECT_THROW(edit.begin_append(volume), std::logic_error);
        EXPECT_THROW(edit.write_out(), std::logic_error);
        appender.finish(appender.start());
        // An edit that ends without its catalogue is rolled back, and that is a fault.
        EXPECT_THROW(edit.end(), std::logic_error);
        EXPECT_EQ(edit.state(), EditState::rolled_back);
        EXPECT_THROW(edit.volume(1), std::logic_error);
        EXPECT_THROW(edit.commit(), std::logic_error);
    }
    EXPECT_TRUE(read_file_bytes(built.volumes[0]) == original);

    set = open_set(built.header, OpenMode::read_write);
    EditTransaction edit(set);
    edit.volume(1).truncate(HEADER_BLOCK_SIZE);
    edit.commit();
    EXPECT_EQ(edit.state(), EditState::finished);
    EXPECT_EQ(std::filesystem::file_size(built.volumes[0]), HEADER_BLOCK_SIZE);
    EXPECT_THROW(edit.volume(1), std::logic_error);
    EXPECT_THROW(edit.delete_volume(2), std::logic_error);
    edit.roll_back();  // nothing to undo once the edit stands
    EXPECT_EQ(edit.state(), EditState::finished);
}

// A damaged set's records may overlap the tables an edit writes through (a group's totals
// over a bucket entry): a catalogue that would not open again is damage, and the edit is
// rolled back with the header as it was.
TEST(EditTransaction, ACatalogueThatWouldNotOpenAgainNeverTakesTheHeadersPlace) {
    TempDir dir;
    const BuiltSet built = one_plain_file(dir, 1000);
    const std::vector<std::uint8_t> header = read_file_bytes(built.header);
    CabinetSet set = open_set(built.header, OpenMode::read_write);
    ByteWriter(set.descriptor).u32(62, 0xFFFFFF00);  // the first file group bucket
    EditTransaction edit(set);
    edit.volume(1).truncate(HEADER_BLOCK_SIZE);
    EXPECT_THROW(edit.commit(), DamagedSet);
    edit.roll_back();
    EXPECT_TRUE(read_file_bytes(built.header) == header);
    EXPECT_EQ(std::filesystem::file_size(built.volumes[0]), 1000 + HEADER_BLOCK_SIZE);
    EXPECT_FALSE(std::filesystem::exists(dir / "data1.hdr-new"));
    EXPECT_FALSE(std::filesystem::exists(dir / "data1.hdr-journal"));
}

}  // namespace
}  // namespace is6cab::testing
