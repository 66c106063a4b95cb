/*
 * Checks how a stored file is read back when its bytes lie in one volume or are spread over
 * several. begin_file names the file's index, its first volume, its offset there and its stored
 * size; each read then fills a buffer, moving to the next numbered volume when a piece is used up.
 * The volume headers decide where a continued piece lies. Three outcomes are kept apart: bytes or
 * an empty result at the end, a failed read, and a missing volume that ends the run.
 */
#include "stream/volume_reader.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/diagnostics.hpp"
#include "base/exit.hpp"
#include "stream/volume_files.hpp"

namespace is6cab {
namespace {

using testing::Bytes;
using testing::noise;
using testing::Piece;
using testing::slice;
using testing::volume_header;

constexpr std::uint32_t BOTH = FIRST_FILE_CONTINUED | LAST_FILE_CONTINUES;

class VolumeReaderTest : public testing::VolumeFiles {
  protected:
    // `ok` is false when the reader returned no count. A true `ok` with no bytes is the end of the
    // file.
    struct Read {
        bool ok;
        Bytes bytes;
    };

    Read read(std::uint32_t count) {
        Bytes buffer(count);
        const std::optional<std::size_t> got = reader.read(buffer);
        if (!got) return {false, {}};
        buffer.resize(*got);
        return {true, buffer};
    }

    // Reads in requests of `count` bytes until the reader reports the end.
    Bytes read_all(std::uint32_t count) {
        Bytes all;
        for (;;) {
            Read r = read(count);
            // EXPECT does not leave the function, so the next line has to stop the loop after a
            // failed read.
            EXPECT_TRUE(r.ok);
            if (!r.ok || r.bytes.empty()) return all;
            all.insert(all.end(), r.bytes.begin(), r.bytes.end());
        }
    }

    // -1 means that read came back, whether or not it delivered anything; only ProgramExit gives
    // another value.
    int exit_code_of_read(std::uint32_t count) {
        try {
            read(count);
        } catch (const ProgramExit& exit) {
            return exit.code;
        }
        return -1;
    }

    // `set` belongs to the base class, so it exists before the reader is built on it and outlives
    // it.
    VolumeReader reader{set};
};

TEST_F(VolumeReaderTest, FileWholeInItsVolumeStaysOpenAcrossReads) {
    Bytes file = noise(5000, 1);
    // File 3 is neither the first nor the last file here and no flag is set, so its offset comes
    // from begin_file. The volume goes on to 6000 bytes, past the file's end at 5200; that filler
    // must not be delivered.
    write_volume(1, volume_header(0, Piece{2}, Piece{5}), {{200, file}}, 6000);
    reader.begin_file(3, 1, 200, 5000);

    Read first = read(1000);
    ASSERT_TRUE(first.ok);
    EXPECT_EQ(first.bytes, slice(file, 0, 1000));
    EXPECT_NE(reader.open_volume(), nullptr);
    // The open volume serves the rest even once its name is gone.
    std::filesystem::remove(volume_file(1));
    Bytes rest = read_all(1500);
    // The remaining 4000 bytes come as 1500, 1500 and 1000, and a further empty read ends the
    // loop.
    EXPECT_EQ(rest, slice(file, 1000, 4000));
    EXPECT_EQ(reader.open_volume(), nullptr) << "closed when its piece is used up";
    EXPECT_EQ(reader.remaining(), 0u);
}

// Flags and indexes of one volume header, with the offset of the piece that must be chosen for
// file 4.
struct PieceCase {
    const char* name;
    std::uint32_t volume_info;
    std::uint32_t first_index;
    std::uint32_t last_index;
    std::uint64_t expected_offset;
};

void PrintTo(const PieceCase& c, std::ostream* out) {
    *out << c.name;
}

class VolumeReaderPiece : public VolumeReaderTest,
                          public ::testing::WithParamInterface<PieceCase> {};

TEST_P(VolumeReaderPiece, ChosenFromTheHeaderFirstFileFieldsFirst) {
    const PieceCase& c = GetParam();
    // Three candidate pieces of 100 bytes: the first-file piece at 100, the last-file piece
    // at 300 and the descriptor's data at 500. The file has index 4.
    write_volume(
        1,
        volume_header(c.volume_info, Piece{c.first_index, 100, 100}, Piece{c.last_index, 300, 100}),
        {{100, noise(100, 1)}, {300, noise(100, 2)}, {500, noise(100, 3)}});
    // All three candidates are 100 bytes long, so only their contents tell which was read. A
    // header piece counts when its flag is set and its index is 4; otherwise offset 500 from this
    // call applies.
    reader.begin_file(4, 1, 500, 100);
    Read r = read(100);
    ASSERT_TRUE(r.ok);
    Bytes expected = c.expected_offset == 100   ? noise(100, 1)
                     : c.expected_offset == 300 ? noise(100, 2)
                                                : noise(100, 3);
    EXPECT_EQ(r.bytes, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, VolumeReaderPiece,
    ::testing::Values(PieceCase{"FirstFileContinued", FIRST_FILE_CONTINUED, 4, 9, 100},
                      PieceCase{"LastFileContinues", LAST_FILE_CONTINUES, 1, 4, 300},
                      PieceCase{"BothFlagsFirstDecides", BOTH, 4, 4, 100},
                      PieceCase{"FirstIndexWithoutItsFlag", LAST_FILE_CONTINUES, 4, 9, 500},
                      PieceCase{"LastIndexWithoutItsFlag", FIRST_FILE_CONTINUED, 1, 4, 500},
                      PieceCase{"NoFlags", 0, 4, 4, 500}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VolumeReaderTest, RequestStraddlingTwoVolumesIsFilledInOneCall) {
    Bytes file = noise(2500, 5);
    write_volume(1, volume_header(LAST_FILE_CONTINUES, Piece{1}, Piece{7, 300, 1000}),
                 {{300, slice(file, 0, 1000)}});
    write_volume(2, volume_header(FIRST_FILE_CONTINUED, Piece{7, 84, 1500}, Piece{9}),
                 {{84, slice(file, 1000, 1500)}, {1584, noise(400, 6)}});
    // The descriptor's offset is not where the pieces lie: the headers decide.
    reader.begin_file(7, 1, 9999, 2500);

    EXPECT_EQ(read(600).bytes, slice(file, 0, 600));
    // 400 bytes are left in volume 1, so the other 600 come from volume 2 within the same call.
    // After it 2500 - 1600 = 900 remain.
    Read straddling = read(1000);
    ASSERT_TRUE(straddling.ok);
    EXPECT_EQ(straddling.bytes, slice(file, 600, 1000));
    EXPECT_EQ(reader.remaining(), 900u);
    // Only the 900 bytes of the file come back, although 5000 were asked for and the volume holds
    // 400 more after them.
    EXPECT_EQ(read(5000).bytes, slice(file, 1600, 900));
    EXPECT_EQ(read(5000).bytes, Bytes{});
}

TEST_F(VolumeReaderTest, FileThroughAWholeVolumeIntoAThird) {
    Bytes file = noise(1500, 8);
    write_volume(1, volume_header(LAST_FILE_CONTINUES, Piece{0}, Piece{4, 1000, 550}),
                 {{1000, slice(file, 0, 550)}});
    // Volume 2 holds only a middle piece; its last-file fields name a decoy.
    write_volume(2, volume_header(BOTH, Piece{4, 84, 700}, Piece{4, 2000, 300}),
                 {{84, slice(file, 550, 700)}, {2000, noise(300, 9)}});
    write_volume(3, volume_header(FIRST_FILE_CONTINUED, Piece{4, 84, 250}, Piece{6}),
                 {{84, slice(file, 1250, 250)}});
    reader.begin_file(4, 1, 1000, 1500);
    // The pieces are 550 + 700 + 250 = 1500 bytes. Requests of 512 cross both boundaries: the
    // second takes 38 bytes from volume 1 and 474 from volume 2, the third 226 from volume 2 and
    // 250 from volume 3.
    EXPECT_EQ(read_all(512), file);
}

TEST_F(VolumeReaderTest, VolumeShorterThanItsHeaderFailsAfterDeliveringWhatWasThere) {
    Bytes file = noise(600, 10);
    write_volume(1, volume_header(LAST_FILE_CONTINUES, Piece{0}, Piece{2, 84, 1000}), {{84, file}});
    reader.begin_file(2, 1, 84, 3000);
    // The header promises 1000 bytes but the volume ends after 600. Those are delivered first as a
    // success, and the next read reports the failure.
    Read r = read(800);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.bytes, file);
    EXPECT_FALSE(read(800).ok);
    // 3000 - 600: a failed read takes nothing off the count.
    EXPECT_EQ(reader.remaining(), 2400u);
}

TEST_F(VolumeReaderTest, MissingVolumeEndsTheRunWithCode2) {
    Bytes file = noise(2000, 11);
    write_volume(1, volume_header(LAST_FILE_CONTINUES, Piece{0}, Piece{3, 84, 1000}),
                 {{84, slice(file, 0, 1000)}});
    reader.begin_file(3, 1, 84, 2000);
    EXPECT_EQ(read(1000).bytes, slice(file, 0, 1000));
    // The file goes on in volume 2, which was never written. This ends the run, unlike a volume
    // that is merely too short.
    EXPECT_EQ(exit_code_of_read(1000), EXIT_OPEN);

    // The first volume can be missing too: there is no volume 5.
    reader.begin_file(3, 5, 84, 2000);
    EXPECT_EQ(exit_code_of_read(1), EXIT_OPEN);
}

TEST_F(VolumeReaderTest, NoStoredBytesOpensNoVolume) {
    // Volume 42 does not exist, so trying to open it would end the run. With 0 stored bytes the
    // read is simply at its end.
    reader.begin_file(0, 42, 0, 0);
    Read r = read(1000);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.bytes.empty());
    EXPECT_EQ(reader.open_volume(), nullptr);
}

// A volume whose piece of the file is 0 bytes long delivers nothing, also when nothing was
// ever read ahead; the sanitizer build checks that nothing is copied from nowhere.
TEST_F(VolumeReaderTest, ZeroBytePieceDeliversNothingAndTheNextVolumeGoesOn) {
    Bytes file = noise(500, 13);
    write_volume(1, volume_header(LAST_FILE_CONTINUES, Piece{0}, Piece{5, 84, 0}), {});
    write_volume(2, volume_header(FIRST_FILE_CONTINUED, Piece{5, 84, 500}, Piece{9}), {{84, file}});
    reader.begin_file(5, 1, 84, 500);
    // Nothing could be read although bytes remain: the read fails, its volume done with.
    EXPECT_FALSE(read(100).ok);
    EXPECT_EQ(reader.open_volume(), nullptr);
    // The failed read is not final: the reader has moved past volume 1, and the next call takes
    // all 500 bytes from volume 2.
    EXPECT_EQ(read_all(100), file);
}

TEST_F(VolumeReaderTest, BeginFileClosesAVolumeLeftOpen) {
    Bytes file = noise(300, 12);
    write_volume(1, volume_header(0, Piece{0}, Piece{1}), {{100, file}});
    reader.begin_file(1, 1, 100, 300);
    EXPECT_EQ(read(10).bytes, slice(file, 0, 10));
    // Only 10 of 300 bytes were used. Starting again must drop the open volume and anything read
    // ahead from it, and opens nothing until the next read.
    reader.begin_file(1, 1, 100, 300);
    EXPECT_EQ(reader.open_volume(), nullptr);
    EXPECT_EQ(read_all(1000), file);
}

}  // namespace
}  // namespace is6cab

namespace is6cab {
namespace {

// Small requests are served from bytes read ahead, large ones straight from the volume;
// a mix of both across a volume boundary must give the file's bytes in order.
TEST_F(VolumeReaderTest, SmallAndLargeRequestsMixAcrossVolumes) {
    const std::size_t first_piece = VOLUME_READ_AHEAD + 1000;
    const std::size_t second_piece = 2 * VOLUME_READ_AHEAD + 17;
    Bytes file = noise(first_piece + second_piece, 11);
    write_volume(1, volume_header(LAST_FILE_CONTINUES, Piece{0}, Piece{2, 100, first_piece}),
                 {{100, slice(file, 0, first_piece)}});
    write_volume(2, volume_header(FIRST_FILE_CONTINUED, Piece{2, 84, second_piece}, Piece{2}),
                 {{84, slice(file, first_piece, second_piece)}});
    reader.begin_file(2, 1, 0, file.size());

    Bytes all;
    // The requests add up to 1732009 bytes and have to cover the whole file, which is three times
    // VOLUME_READ_AHEAD plus 1017. A larger read-ahead would need larger requests here. Requests
    // after the end are still `ok` and add nothing.
    for (std::uint32_t count : {2u, 31998u, 400000u, 2u, 300000u, 7u, 1000000u}) {
        Read r = read(count);
        ASSERT_TRUE(r.ok) << count;
        all.insert(all.end(), r.bytes.begin(), r.bytes.end());
    }
    EXPECT_EQ(all, file);
    EXPECT_EQ(read(10).bytes, Bytes{});
}

}  // namespace
}  // namespace is6cab
