/*
 * Runs the chunk codec over real files instead of memory: compression from a disk file into a
 * volume, and expansion from volumes into an output file. Sources and sinks count the bytes that
 * pass through them, and the tests compare these counters, the end of the run and the bytes on
 * disk. The fixture's store makes the stored form, which the expansion tests then place in volumes
 * they lay out themselves.
 */
#include "stream/chunk_decoder.hpp"
#include "stream/chunk_encoder.hpp"
#include "stream/file_flow.hpp"
#include "stream/volume_reader.hpp"

#include <gtest/gtest.h>

#include <string>

#include "stream/md5.hpp"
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

// The number in each line steps by 7919 modulo 1000 (0, 919, 838 and so on), which gives a
// thousand different lines before they repeat; the last line is cut to reach the exact size.
Bytes sample_text(std::size_t size) {
    Bytes bytes;
    for (std::size_t i = 0; bytes.size() < size; ++i) {
        std::string line = "line " + std::to_string(i * 7919 % 1000) + " of the sample\n";
        bytes.insert(bytes.end(), line.begin(), line.end());
    }
    bytes.resize(size);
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

class ChunkFilesTest : public testing::VolumeFiles {
  protected:
    // Stores `plain` as the storing commands do: read from a disk file, appended to a volume
    // at `start`. Returns the stored form.
    Bytes store(const Bytes& plain, std::uint64_t start) {
        write_file_bytes(dir / "input", plain);
        File input = open_read_only("input");
        File volume = create("stored");
        BackgroundDigest digest;
        digest.begin();
        DiskFileSource source(input, plain.size(), &digest);
        FileSink sink(volume, start);
        ChunkEncoder encoder;
        EXPECT_EQ(encoder.encode(source, sink, 8), EncodeEnd::whole);

        EXPECT_EQ(source.position(), plain.size());
        // position() is an offset in the volume, written() a count from start: 5000 bytes stored
        // at 84 end at 5084.
        EXPECT_EQ(sink.position(), start + sink.written());
        EXPECT_EQ(digest.finish(), md5_of(plain)) << "the digest sees every byte read";
        return slice(read_file_bytes(dir / "stored"), start, sink.written());
    }
};

TEST_F(ChunkFilesTest, StoredFileExpandsAcrossVolumesSplitInsideALengthField) {
    Bytes plain = sample_text(100000);
    Bytes stored = store(plain, 84);
    // Cut the stored form one byte into the second chunk's length field.
    std::size_t cut = 2 + (stored[0] | stored[1] << 8) + 1;
    ASSERT_LT(cut, stored.size());
    write_volume(1, volume_header(LAST_FILE_CONTINUES, Piece{0}, Piece{5, 500, cut}),
                 {{500, slice(stored, 0, cut)}});
    write_volume(2,
                 volume_header(FIRST_FILE_CONTINUED, Piece{5, 84, stored.size() - cut}, Piece{5}),
                 {{84, slice(stored, cut, stored.size() - cut)}});

    File output = create("out");
    VolumeReader reader(set);
    ChunkDecoder decoder;
    for (int run = 0; run < 2; ++run) {  // the same decoder serves file after file
        reader.begin_file(5, 1, 500, stored.size());
        FileSink sink(output);
        EXPECT_EQ(decoder.decode(reader, sink).end, DecodeEnd::whole);
        EXPECT_EQ(sink.written(), plain.size());
        EXPECT_EQ(read_file_bytes(dir / "out"), plain);
    }
}

TEST_F(ChunkFilesTest, DiskFileShorterThanExpectedFailsTheRun) {
    write_file_bytes(dir / "input", sample_text(1000));
    File input = open_read_only("input");
    File volume = create("stored");
    // The source is told to expect ten bytes more than the file has, so the file's end counts as a
    // failed read and not as the end of the input.
    DiskFileSource source(input, 1010, nullptr);
    FileSink sink(volume);
    ChunkEncoder encoder;
    EXPECT_EQ(encoder.encode(source, sink, 8), EncodeEnd::read_failed);
    EXPECT_EQ(source.position(), 1000u);
}

TEST_F(ChunkFilesTest, OutputThatCannotBeWrittenFailsTheRun) {
    Bytes stored = store(sample_text(5000), 0);
    write_volume(1, volume_header(0, Piece{0}, Piece{0}), {{100, stored}});
    // The file must exist to be opened read-only; that handle then refuses the sink's writes.
    write_file_bytes(dir / "out", {});
    File output = open_read_only("out");
    VolumeReader reader(set);
    reader.begin_file(0, 1, 100, stored.size());
    FileSink sink(output);
    ChunkDecoder decoder;
    EXPECT_EQ(decoder.decode(reader, sink).end, DecodeEnd::failed);
    EXPECT_EQ(sink.written(), 0u);
}

}  // namespace
}  // namespace is6cab
