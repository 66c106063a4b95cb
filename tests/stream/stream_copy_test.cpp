/*
 * Checks the two ways of copying bytes between files: stored file data read through a VolumeReader
 * into a FileSink, and a plain range from one open file to another. The first follows a file
 * across volumes and may unscramble it on the way. The second moves both positions on, may
 * transform the bytes and digests them as they were read. Volumes and files are real ones in a
 * temporary directory, and errors that end the run are caught as ProgramExit.
 */
#include "stream/stream_copy.hpp"

#include <gtest/gtest.h>

#include "base/diagnostics.hpp"
#include "base/exit.hpp"
#include "stream/scramble.hpp"
#include "stream/volume_files.hpp"

namespace is6cab {
namespace {

using testing::Bytes;
using testing::noise;
using testing::Piece;
using testing::read_file_bytes;
using testing::slice;
using testing::volume_header;
using testing::write_file_bytes;

// `bytes` is taken by value, so the caller's copy stays as it was. The position starts at 0, as it
// must for the first byte of a file or range.
Bytes transformed(Bytes bytes, void (*transform)(std::uint8_t*, std::uint32_t, std::uint64_t*)) {
    std::uint64_t position = 0;
    transform(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &position);
    return bytes;
}

Md5Result md5_of(const Bytes& bytes) {
    Md5Digest digest;
    md5_init(digest);
    md5_update(digest, bytes.data(), bytes.size());
    Md5Result result;
    md5_final(result, digest);
    return result;
}

class CopyStoredDataTest : public testing::VolumeFiles {};

TEST_F(CopyStoredDataTest, ScrambledFileAcrossVolumesAndBuffers) {
    // 600000 bytes: three buffers of 262144, and a volume boundary inside the second.
    Bytes plain = noise(600000, 21);
    // Scrambled as one run before it is cut into volumes, so the transform's position must carry
    // on from volume 1 into volume 2 instead of restarting there.
    Bytes stored = transformed(plain, scramble);
    write_volume(1, volume_header(LAST_FILE_CONTINUES, Piece{0}, Piece{2, 84, 350000}),
                 {{84, slice(stored, 0, 350000)}});
    write_volume(2, volume_header(FIRST_FILE_CONTINUED, Piece{2, 84, 250000}, Piece{3}),
                 {{84, slice(stored, 350000, 250000)}});
    File output = create("out");
    VolumeReader reader(set);
    for (bool unscramble_data : {true, false}) {
        // The second pass reuses the reader and the output file: begin_file rewinds to the first
        // piece, and the new sink must overwrite the first pass's result from its start. Without
        // unscrambling, the bytes arrive as stored.
        reader.begin_file(2, 1, 84, stored.size());
        FileSink sink(output);
        copy_stored_data_to_file(reader, sink, unscramble_data);
        EXPECT_EQ(sink.written(), stored.size());
        EXPECT_EQ(read_file_bytes(dir / "out"), unscramble_data ? plain : stored);
    }
}

TEST_F(CopyStoredDataTest, StopsQuietlyWhenTheVolumeEndsEarly) {
    Bytes stored = noise(1000, 22);
    write_volume(1, volume_header(0, Piece{0}, Piece{0}), {{84, stored}});
    File output = create("out");
    VolumeReader reader(set);
    // The file claims 5000 stored bytes but the volume ends after 1000. The copy returns normally
    // with what was there, so a caller has to compare written() with the expected size to notice.
    reader.begin_file(0, 1, 84, 5000);
    FileSink sink(output);
    copy_stored_data_to_file(reader, sink, false);
    EXPECT_EQ(sink.written(), 1000u);
    EXPECT_EQ(read_file_bytes(dir / "out"), stored);
}

class CopyRangeTest : public testing::VolumeFiles {
  protected:
    static int exit_code_of(const std::function<void()>& action) {
        try {
            action();
        } catch (const ProgramExit& exit) {
            return exit.code;
        }
        // The action returned without ending the run. Exceptions other than ProgramExit go on to
        // the test framework.
        return -1;
    }
};

TEST_F(CopyRangeTest, CountZeroCopiesNothing) {
    write_file_bytes(dir / "source", noise(100, 1));
    File source = open_read_only("source");
    File destination = create("destination");
    std::uint64_t from = 50, to = 70;
    Md5Digest digest;
    md5_init(digest);
    copy_range(source, &from, destination, &to, 0, COPY_SCRAMBLE, &digest);
    // Neither position moves, the destination is not extended to offset 70, and the digest stays
    // that of an empty message.
    EXPECT_EQ(from, 50u);
    EXPECT_EQ(to, 70u);
    EXPECT_TRUE(read_file_bytes(dir / "destination").empty());
    Md5Result result;
    md5_final(result, digest);
    EXPECT_EQ(result, md5_of({}));
}

// One copy mode with the function that gives the expected bytes; a null `transform` means that
// they are expected unchanged.
struct ModeCase {
    const char* name;
    CopyMode mode;
    void (*transform)(std::uint8_t*, std::uint32_t, std::uint64_t*);
};

// GoogleTest finds this by argument lookup and shows the name instead of the raw bytes of the
// struct.
void PrintTo(const ModeCase& c, std::ostream* out) {
    *out << c.name;
}

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test beside the one the fixture already has.
class CopyRangeMode : public CopyRangeTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(CopyRangeMode, CopiesFromPositionToPositionWithDigestOfBytesAsRead) {
    const ModeCase& c = GetParam();
    // More than one 1 MiB buffer, so the transform's position must carry over.
    const std::size_t count = RANGE_COPY_BUFFER_SIZE + 5000;
    Bytes source_bytes = noise(1000 + count + 300, 2);
    Bytes moved = slice(source_bytes, 1000, count);
    write_file_bytes(dir / "source", source_bytes);
    // The range lands at 2000, so it overwrites the last 1000 of these bytes and extends the file.
    // The first 2000 must survive.
    write_file_bytes(dir / "destination", Bytes(3000, 0xEE));
    File source = open_read_only("source");
    std::optional<File> destination =
        File::open(to_internal_path((dir / "destination").string()), OpenMode::read_write);
    ASSERT_TRUE(destination);

    std::uint64_t from = 1000, to = 2000;
    Md5Digest digest;
    md5_init(digest);
    copy_range(source, &from, *destination, &to, count, c.mode, &digest);
    EXPECT_EQ(from, 1000 + count);
    EXPECT_EQ(to, 2000 + count);

    Bytes result = read_file_bytes(dir / "destination");
    ASSERT_EQ(result.size(), 2000 + count);
    EXPECT_EQ(slice(result, 0, 2000), Bytes(2000, 0xEE));
    // The expected transform starts at position 0 although the range starts at 1000 in the source:
    // positions count from the start of the range, not of the file.
    EXPECT_EQ(slice(result, 2000, count), c.transform ? transformed(moved, c.transform) : moved);
    Md5Result md5;
    md5_final(md5, digest);
    // The digest covers the bytes before the transform, so it is the same in all three modes.
    EXPECT_EQ(md5, md5_of(moved));
}

INSTANTIATE_TEST_SUITE_P(Table, CopyRangeMode,
                         ::testing::Values(ModeCase{"Plain", COPY_PLAIN, nullptr},
                                           ModeCase{"Unscramble", COPY_UNSCRAMBLE, unscramble},
                                           ModeCase{"Scramble", COPY_SCRAMBLE, scramble}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CopyRangeTest, ShortReadEndsTheRunWithCode3) {
    write_file_bytes(dir / "source", noise(RANGE_COPY_BUFFER_SIZE + 50, 3));
    File source = open_read_only("source");
    File destination = create("destination");
    std::uint64_t from = 0, to = 0;
    EXPECT_EQ(exit_code_of([&] {
                  // The second round wants 100 bytes and finds 50. It ends the run before those 50
                  // are written, which is why the destination keeps exactly one buffer.
                  copy_range(source, &from, destination, &to, RANGE_COPY_BUFFER_SIZE + 100,
                             COPY_PLAIN, nullptr);
              }),
              EXIT_READ);
    EXPECT_EQ(read_file_bytes(dir / "destination").size(), RANGE_COPY_BUFFER_SIZE)
        << "the first full buffer was copied";
}

TEST_F(CopyRangeTest, FailedWriteEndsTheRunWithCode12) {
    write_file_bytes(dir / "source", noise(100, 4));
    write_file_bytes(dir / "destination", {});
    File source = open_read_only("source");
    // The handle is read-only, so the write fails while the read of all 100 bytes succeeds. The
    // file has to exist first, hence the empty one written above.
    File destination = open_read_only("destination");
    std::uint64_t from = 0, to = 0;
    EXPECT_EQ(exit_code_of(
                  [&] { copy_range(source, &from, destination, &to, 100, COPY_PLAIN, nullptr); }),
              EXIT_WRITE);
}

}  // namespace
}  // namespace is6cab
