// The byte layouts of the header block, the file descriptor and the descriptor block,
// and the MS-DOS date and time conversions.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <span>
#include <utility>
#include <vector>

#include "cabset/bytes.hpp"
#include "cabset/cab_descriptor.hpp"
#include "cabset/dos_time.hpp"
#include "cabset/file_descriptor.hpp"
#include "cabset/header_block.hpp"

namespace is6cab {
namespace {

// Distinct, non-zero bytes, so that a field read from or written to the wrong place shows.
template <std::size_t N>
std::array<std::uint8_t, N> pattern(std::uint8_t seed) {
    // The sum is cut to eight bits. Since 37 is odd, values repeat only after 256 positions, so
    // bytes within one record all differ: seed 3 starts 4, 41, 78, and position 7 wraps from 263
    // to 7.
    std::array<std::uint8_t, N> bytes{};
    for (std::size_t i = 0; i < N; ++i) bytes[i] = static_cast<std::uint8_t>(seed + 37 * i + 1);
    return bytes;
}

// Works out the expected value apart from the readers being tested. It takes up to eight bytes,
// lowest first: 0x34 followed by 0x12 gives 0x1234.
std::uint64_t little_endian(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t n) {
    std::uint64_t value = 0;
    // Each byte is widened to 64 bits before the shift, because the upper bytes of an eight-byte
    // field would otherwise be shifted beyond the width of an int.
    for (std::size_t i = 0; i < n; ++i) value |= std::uint64_t{bytes[at + i]} << (8 * i);
    return value;
}

// One field: its offset and size in the record, and how to read it from the struct.
template <typename Record>
struct Field {
    // Printed when a comparison fails, since the loops over the fields share one line of code.
    const char* name;
    std::size_t offset;
    std::size_t size;
    // Fields of one, two, four and eight bytes are widened to one return type, so a single loop
    // can compare them all.
    std::function<std::uint64_t(const Record&)> get;
};

// ---------------------------------------------------------------------------------------
// The 84-byte block

const std::vector<Field<HeaderBlock>> HEADER_FIELDS = {
    {"signature", 0, 4, [](const HeaderBlock& b) { return b.common.signature; }},
    {"version", 4, 4, [](const HeaderBlock& b) { return b.common.version; }},
    {"volume_info", 8, 4, [](const HeaderBlock& b) { return b.common.volume_info; }},
    {"cab_descriptor_offset", 12, 4,
     [](const HeaderBlock& b) { return b.common.cab_descriptor_offset; }},
    {"cab_descriptor_size", 16, 4,
     [](const HeaderBlock& b) { return b.common.cab_descriptor_size; }},
    {"volume_data_offset", 20, 8, [](const HeaderBlock& b) { return b.volume.volume_data_offset; }},
    {"first_file_index", 28, 4, [](const HeaderBlock& b) { return b.volume.first_file_index; }},
    {"last_file_index", 32, 4, [](const HeaderBlock& b) { return b.volume.last_file_index; }},
    {"first_file_offset", 36, 8, [](const HeaderBlock& b) { return b.volume.first_file_offset; }},
    {"first_file_size_expanded", 44, 8,
     [](const HeaderBlock& b) { return b.volume.first_file_size_expanded; }},
    {"first_file_size_compressed", 52, 8,
     [](const HeaderBlock& b) { return b.volume.first_file_size_compressed; }},
    {"last_file_offset", 60, 8, [](const HeaderBlock& b) { return b.volume.last_file_offset; }},
    {"last_file_size_expanded", 68, 8,
     [](const HeaderBlock& b) { return b.volume.last_file_size_expanded; }},
    {"last_file_size_compressed", 76, 8,
     [](const HeaderBlock& b) { return b.volume.last_file_size_compressed; }},
};

TEST(HeaderBlockFormat, ReadsEveryFieldLittleEndianAtItsOffset) {
    const auto bytes = pattern<HEADER_BLOCK_SIZE>(3);
    const HeaderBlock block = read_header_block(bytes);
    // The fields in the table follow one another without a gap from byte 0 to byte 84, so no byte
    // of the block goes unchecked.
    for (const auto& field : HEADER_FIELDS)
        EXPECT_EQ(field.get(block), little_endian(bytes, field.offset, field.size)) << field.name;
}

TEST(HeaderBlockFormat, RoundTripKeepsEveryByte) {
    // Reading and writing could share the same wrong offset and still agree here; the field test
    // above is what ties the offsets down.
    for (std::uint8_t seed : {0, 3, 200}) {
        const auto bytes = pattern<HEADER_BLOCK_SIZE>(seed);
        EXPECT_EQ(write_header_block(read_header_block(bytes)), bytes) << int{seed};
    }
    // With all bits set, a field that loses its upper bits on the way through the struct comes
    // back changed.
    const HeaderBlockBytes ones = [] {
        HeaderBlockBytes b;
        b.fill(0xFF);
        return b;
    }();
    EXPECT_EQ(write_header_block(read_header_block(ones)), ones);
}

TEST(HeaderBlockFormat, SignatureIsTheBytesISc) {
    HeaderBlockBytes bytes{};
    // The first character is the lowest byte of the number, so these four bytes read as
    // 0x28635349.
    bytes[0] = 'I', bytes[1] = 'S', bytes[2] = 'c', bytes[3] = '(';
    bytes[7] = 0x01;  // bit 24 of version
    // Byte 8 is the lowest byte of volume_info, which is where both flags lie.
    bytes[8] = FIRST_FILE_CONTINUED | LAST_FILE_CONTINUES;
    const HeaderBlock block = read_header_block(bytes);
    EXPECT_EQ(block.common.signature, CAB_SIGNATURE);
    EXPECT_EQ(block.common.version, CAB_VERSION_BIT);
    EXPECT_TRUE(block.common.first_file_continued());
    EXPECT_TRUE(block.common.last_file_continues());
    bytes[8] = 0xFC;  // only the two low bits of the first byte count
    EXPECT_FALSE(read_header_block(bytes).common.first_file_continued());
    EXPECT_FALSE(read_header_block(bytes).common.last_file_continues());
}

// Which piece of a file a volume holds: the first-file fields for a file continued from the
// previous volume (also when it runs on into the next), the last-file fields for one that
// runs on, and none for a file that lies whole at its data_offset.
TEST(HeaderBlockFormat, ContinuedPieceFollowsTheFlagsAndFirstFileWins) {
    // File 4 is both the first and the last file of the volume, with a different offset and size
    // on each side, so the result shows which set of fields was used.
    HeaderBlock block;
    block.volume.first_file_index = 4;
    block.volume.first_file_offset = 84;
    block.volume.first_file_size_compressed = 10;
    block.volume.last_file_index = 4;
    block.volume.last_file_offset = 500;
    block.volume.last_file_size_compressed = 20;
    struct Case {
        std::uint32_t volume_info;
        std::uint32_t file;
        std::optional<std::uint64_t> offset;  // of the piece, none when the file lies whole
    };
    // The flags decide before the index does: with both set, file 4 gives 84; with only the
    // second, 500; with neither, nothing, although both indices name it. File 5 matches no index,
    // so the flags don't help it.
    const Case cases[] = {
        {FIRST_FILE_CONTINUED | LAST_FILE_CONTINUES, 4, 84},
        {FIRST_FILE_CONTINUED, 4, 84},
        {LAST_FILE_CONTINUES, 4, 500},
        {0, 4, std::nullopt},
        {FIRST_FILE_CONTINUED | LAST_FILE_CONTINUES, 5, std::nullopt},
    };
    for (const Case& c : cases) {
        block.common.volume_info = c.volume_info;
        auto piece = continued_piece(block, c.file);
        // An assertion that ends the test is needed here, because the comparisons below
        // dereference both optionals.
        ASSERT_EQ(piece.has_value(), c.offset.has_value()) << c.volume_info << " " << c.file;
        if (piece) {
            EXPECT_EQ(piece->offset, *c.offset);
            // The size has to come from the same side as the offset: 84 goes with 10, and 500 with
            // 20.
            EXPECT_EQ(piece->size, *c.offset == 84 ? 10u : 20u);
        }
    }
}

// ---------------------------------------------------------------------------------------
// The 87-byte file descriptor

const std::vector<Field<FileDescriptor>> DESCRIPTOR_FIELDS = {
    {"flags", 0, 2, [](const FileDescriptor& f) { return f.flags; }},
    {"expanded_size", 2, 8, [](const FileDescriptor& f) { return f.expanded_size; }},
    {"compressed_size", 10, 8, [](const FileDescriptor& f) { return f.compressed_size; }},
    {"data_offset", 18, 8, [](const FileDescriptor& f) { return f.data_offset; }},
    {"md5[0..7]", 26, 8, [](const FileDescriptor& f) { return little_endian(f.md5, 0, 8); }},
    {"md5[8..15]", 34, 8, [](const FileDescriptor& f) { return little_endian(f.md5, 8, 8); }},
    {"name_offset", 58, 4, [](const FileDescriptor& f) { return f.name_offset; }},
    {"directory_index", 62, 2, [](const FileDescriptor& f) { return f.directory_index; }},
    {"attributes", 64, 4, [](const FileDescriptor& f) { return f.attributes; }},
    {"dos_date", 68, 2, [](const FileDescriptor& f) { return f.dos_date; }},
    {"dos_time", 70, 2, [](const FileDescriptor& f) { return f.dos_time; }},
    {"link_previous", 76, 4, [](const FileDescriptor& f) { return f.link_previous; }},
    {"link_next", 80, 4, [](const FileDescriptor& f) { return f.link_next; }},
    {"link_flags", 84, 1, [](const FileDescriptor& f) { return f.link_flags; }},
    {"volume", 85, 2, [](const FileDescriptor& f) { return f.volume; }},
};

TEST(FileDescriptorFormat, ReadsEveryFieldLittleEndianAtItsOffset) {
    const auto bytes = pattern<FILE_DESCRIPTOR_SIZE>(11);
    const FileDescriptor file = read_file_descriptor(bytes);
    // Bytes 42 to 57 and 72 to 75 have no row in the table, as no meaning is given to them; the
    // round trip below covers them.
    for (const auto& field : DESCRIPTOR_FIELDS)
        EXPECT_EQ(field.get(file), little_endian(bytes, field.offset, field.size)) << field.name;
    // The 87 bytes hold an offset to the name and not its text, so reading an entry on its own
    // leaves the name empty.
    EXPECT_TRUE(file.name.empty());
}

TEST(FileDescriptorFormat, RoundTripKeepsEveryByteWithTheUninterpretedOnes) {
    for (std::uint8_t seed : {0, 11, 128}) {
        // The whole record is compared, so bytes without a meaning must be stored on reading and
        // put back on writing.
        const auto bytes = pattern<FILE_DESCRIPTOR_SIZE>(seed);
        EXPECT_EQ(write_file_descriptor(read_file_descriptor(bytes)), bytes) << int{seed};
    }
}

TEST(FileDescriptorFormat, ChangedFieldsLeaveTheUninterpretedBytesAlone) {
    const auto bytes = pattern<FILE_DESCRIPTOR_SIZE>(5);
    FileDescriptor file = read_file_descriptor(bytes);
    file.flags = FILE_COMPRESSED | FILE_SPLIT;
    // Each byte of the number is different, so a swapped byte order or a field moved by one byte
    // can't give the same result.
    file.expanded_size = 0x0102030405060708;
    file.name_offset = 0xA1B2C3D4;
    file.link_flags = LINK_HAS_NEXT;
    file.volume = 0xBEEF;
    file.name = "renamed.txt";  // the name lives in the file table, never in the entry
    const FileDescriptorBytes written = write_file_descriptor(file);
    // These two ranges have to come from the record that was read; a writer that started from
    // zeros would lose them.
    for (std::size_t i = 42; i < 58; ++i) EXPECT_EQ(written[i], bytes[i]) << "byte " << i;
    for (std::size_t i = 72; i < 76; ++i) EXPECT_EQ(written[i], bytes[i]) << "byte " << i;
    // The literal 5 fixes the numeric values of the two flags: together they set bits 0 and 2.
    EXPECT_EQ(little_endian(written, 0, 2), 5u);
    EXPECT_EQ(little_endian(written, 2, 8), 0x0102030405060708u);
    EXPECT_EQ(little_endian(written, 58, 4), 0xA1B2C3D4u);
    EXPECT_EQ(written[84], LINK_HAS_NEXT);
    EXPECT_EQ(little_endian(written, 85, 2), 0xBEEFu);
}

TEST(FileDescriptorFormat, FlagBitsAreTheirOwn) {
    FileDescriptor file;
    file.flags = FILE_VACANT;
    EXPECT_TRUE(file.is_vacant());
    EXPECT_FALSE(file.is_compressed() || file.is_scrambled() || file.is_split());
    // 0xFFF7 has just bit 3 clear, so a vacant test that looked at any other bit would answer yes.
    file.flags = 0xFFF7;  // everything but vacant
    EXPECT_FALSE(file.is_vacant());
    EXPECT_TRUE(file.is_compressed() && file.is_scrambled() && file.is_split());
    // The link bits lie in a byte of their own, so the value left in flags has no effect on them.
    file.link_flags = LINK_HAS_PREVIOUS;
    EXPECT_TRUE(file.has_previous());
    EXPECT_FALSE(file.has_next());
}

// ---------------------------------------------------------------------------------------
// The descriptor block

// The bytes of the descriptor's first 634 that the system interprets.
bool interpreted(std::size_t i) {
    // The gaps at 16 to 19, 30 to 35 and 48 to 61 are what the writer must keep. The last range
    // holds two bucket tables of 284 bytes each, from 62 and from 346, and then the setup type
    // table's offset at 630.
    return (i >= 12 && i < 16) || (i >= 20 && i < 30) || (i >= 36 && i < 48) ||
           (i >= 62 && i < 634);
}

// The entry that holds a linked entry's data: follow link_previous while has_previous.
// A chain that loops or leaves the table is damage, never an endless walk.
TEST(FileDescriptorChain, DataHolderFollowsThePreviousLinks) {
    // Builds an entry that has both the flag and the index set, since the index alone doesn't make
    // a link.
    auto linked = [](std::uint32_t previous) {
        FileDescriptor f;
        f.link_flags = LINK_HAS_PREVIOUS;
        f.link_previous = previous;
        return f;
    };
    std::vector<FileDescriptor> files = {FileDescriptor{}, linked(0), linked(1), FileDescriptor{}};
    EXPECT_EQ(data_holder(files, 0), 0u);
    // Two steps: entry 2 points to 1, and 1 points to 0, which has no previous link and so holds
    // the data.
    EXPECT_EQ(data_holder(files, 2), 0u);
    EXPECT_EQ(data_holder(files, 3), 3u);
    // The starting index is checked as well: 4 is one past the last of four entries.
    EXPECT_THROW(data_holder(files, 4), DamagedSet);

    // Entries 0 and 1 point at each other, so the walk would go on for ever without a limit on its
    // steps or a record of where it has been.
    std::vector<FileDescriptor> looping = {linked(1), linked(0)};
    EXPECT_THROW(data_holder(looping, 0), DamagedSet);
    // Here the start is valid, but its link leads to index 7 in a table of one entry, so each step
    // needs the bounds check.
    std::vector<FileDescriptor> leaving = {linked(7)};
    EXPECT_THROW(data_holder(leaving, 0), DamagedSet);
}

TEST(CabDescriptorFormat, ReadsTheFieldsAtTheirOffsets) {
    std::vector<std::uint8_t> image(700);
    // Neighbouring bytes differ by 7, so an offset wrong by one shows: bytes 12 and 13 are 87 and
    // 94. The values repeat only after 256 bytes.
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(7 * i + 3);
    const CabDescriptor d = read_cab_descriptor(image);
    EXPECT_EQ(d.file_table_offset, little_endian(image, 12, 4));
    EXPECT_EQ(d.file_table_size, little_endian(image, 20, 4));
    EXPECT_EQ(d.file_table_size_copy, little_endian(image, 24, 4));
    // This count is two bytes wide, unlike the four-byte fields around it; reading four would take
    // in bytes 30 and 31, which have no known meaning.
    EXPECT_EQ(d.directory_count, little_endian(image, 28, 2));
    EXPECT_EQ(d.directory_offsets_size, little_endian(image, 36, 4));
    EXPECT_EQ(d.file_count, little_endian(image, 40, 4));
    EXPECT_EQ(d.descriptor_table_offset, little_endian(image, 44, 4));
    // The two tables hold four-byte offsets and lie end to end, so one index serves both, 284
    // bytes apart.
    for (std::size_t i = 0; i < BUCKET_COUNT; ++i) {
        EXPECT_EQ(d.file_group_buckets[i], little_endian(image, 62 + 4 * i, 4)) << i;
        EXPECT_EQ(d.component_buckets[i], little_endian(image, 346 + 4 * i, 4)) << i;
    }
    EXPECT_EQ(d.setup_type_table_offset, little_endian(image, 630, 4));
}

TEST(CabDescriptorFormat, WritingTheFieldsLeavesEveryOtherByteAlone) {
    // The image is longer than the minimum, so that the bytes behind the descriptor are also shown
    // to stay as they were.
    std::vector<std::uint8_t> image(CAB_DESCRIPTOR_MIN_SIZE + 66);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(7 * i + 3);
    const std::vector<std::uint8_t> before = image;

    CabDescriptor d;
    d.file_table_offset = 0x11111111;
    d.file_table_size = 0x22222222;
    d.file_table_size_copy = 0x33333333;
    d.directory_count = 0x4444;
    d.directory_offsets_size = 0x55555555;
    d.file_count = 0x66666666;
    d.descriptor_table_offset = 0x77777777;
    for (std::size_t i = 0; i < BUCKET_COUNT; ++i) {
        // Each bucket gets a value that names its table and its position, so two swapped entries
        // or tables would be noticed.
        d.file_group_buckets[i] = 0x80000000u + static_cast<std::uint32_t>(i);
        d.component_buckets[i] = 0x90000000u + static_cast<std::uint32_t>(i);
    }
    d.setup_type_table_offset = 0xAAAAAAAA;
    // Writes into the existing image in place; that is how the bytes outside the fields can
    // survive.
    write_cab_descriptor(d, image);

    for (std::size_t i = 0; i < image.size(); ++i) {
        if (interpreted(i)) continue;
        EXPECT_EQ(image[i], before[i]) << "byte " << i;
    }
    // The reader's offsets are checked by the test above, so getting the same values back shows
    // that the writer uses those offsets too.
    const CabDescriptor back = read_cab_descriptor(image);
    EXPECT_EQ(back.file_table_offset, d.file_table_offset);
    EXPECT_EQ(back.file_table_size, d.file_table_size);
    EXPECT_EQ(back.file_table_size_copy, d.file_table_size_copy);
    EXPECT_EQ(back.directory_count, d.directory_count);
    EXPECT_EQ(back.directory_offsets_size, d.directory_offsets_size);
    EXPECT_EQ(back.file_count, d.file_count);
    EXPECT_EQ(back.descriptor_table_offset, d.descriptor_table_offset);
    EXPECT_EQ(back.file_group_buckets, d.file_group_buckets);
    EXPECT_EQ(back.component_buckets, d.component_buckets);
    EXPECT_EQ(back.setup_type_table_offset, d.setup_type_table_offset);
}

TEST(CabDescriptorFormat, BucketEntriesAndTheSetupTypeBlock) {
    // The 0xEE filling keeps an offset that was read from the wrong place from passing as the zero
    // that ends a chain.
    std::vector<std::uint8_t> image(CAB_DESCRIPTOR_MIN_SIZE + 32, 0xEE);
    // Stores the lowest byte first, in the order that the readers expect.
    auto put = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) image[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    put(640, 0x01020304);  // not interpreted
    put(644, 0x0A0B0C0D);  // record
    put(648, 0x00000000);  // end of chain
    put(652, 3);
    put(656, 0x1234);
    // The record offset is taken from 4 bytes into the entry and the next offset from 8 bytes in,
    // so the first word is passed over.
    const BucketEntry entry = read_bucket_entry(image, 640);
    EXPECT_EQ(entry.record_offset, 0x0A0B0C0Du);
    EXPECT_EQ(entry.next_offset, 0u);
    const SetupTypeBlock block = read_setup_type_block(image, 652);
    EXPECT_EQ(block.count, 3u);
    EXPECT_EQ(block.table_offset, 0x1234u);
}

// ---------------------------------------------------------------------------------------
// MS-DOS date and time

struct SecondsCase {
    // Becomes part of the generated test's name, so it has to be unique and made of letters,
    // digits and underscores.
    const char* name;
    std::uint64_t seconds;
    std::uint16_t date;
    std::uint16_t time;
    // Given separately, because a time that wraps or has an odd second doesn't come back as the
    // date it started from.
    DateTime unpacked;
};

// GoogleTest finds this through the type's namespace and prints the name in place of the raw bytes
// of the struct.
void PrintTo(const SecondsCase& c, std::ostream* os) {
    *os << c.name;
}

class SecondsToDos : public ::testing::TestWithParam<SecondsCase> {};

TEST_P(SecondsToDos, PacksAndUnpacks) {
    const SecondsCase& c = GetParam();
    EXPECT_EQ(seconds_to_dos_date_time(c.seconds), (DosDateTime{c.date, c.time}));
    EXPECT_EQ(unpack_dos_date_time(c.date, c.time), c.unpacked);
}

// The date holds the years since 1980 from bit 9, the month from bit 5 and the day below; the time
// holds hours from bit 11, minutes from bit 5 and half the seconds. For 2002-02-01 at noon, 22 *
// 512 + 2 * 32 + 1 is 0x2C41 and 12 * 2048 is 0x6000.
INSTANTIATE_TEST_SUITE_P(
    Cases, SecondsToDos,
    ::testing::Values(
        // 1970 lies before the format's 1980: the year field wraps to 118 (2098).
        SecondsCase{"epoch", 0, 60449, 0, {2098, 1, 1, 0, 0, 0}},
        // An odd second is lost: 59 packs as 29 and unpacks as 58.
        SecondsCase{"odd_second", 59, 60449, 29, {2098, 1, 1, 0, 0, 58}},
        SecondsCase{
            "first_day_of_1980", 315532800, (0 << 9) | (1 << 5) | 1, 0, {1980, 1, 1, 0, 0, 0}},
        SecondsCase{
            "leap_day_2000", 951782400, (20 << 9) | (2 << 5) | 29, 0, {2000, 2, 29, 0, 0, 0}},
        SecondsCase{
            "after_leap_day_2004", 1078099200, (24 << 9) | (3 << 5) | 1, 0, {2004, 3, 1, 0, 0, 0}},
        SecondsCase{"end_of_2003",
                    1072915199,
                    (23 << 9) | (12 << 5) | 31,
                    (23 << 11) | (59 << 5) | 29,
                    {2003, 12, 31, 23, 59, 58}},
        SecondsCase{"noon_2002", 1012564800, 0x2C41, 0x6000, {2002, 2, 1, 12, 0, 0}},
        // Every year divisible by 4 is a leap year: the real 2100-03-01 is 29 February.
        SecondsCase{
            "leap_day_2100", 4107542400, (120 << 9) | (2 << 5) | 29, 0, {2100, 2, 29, 0, 0, 0}},
        // That extra day moves every later date: the last second of the range comes one
        // day after the calendar's 2107-12-31 23:59:59.
        SecondsCase{"last_second_of_2107",
                    4354905599,
                    (127 << 9) | (12 << 5) | 31,
                    (23 << 11) | (59 << 5) | 29,
                    {2107, 12, 31, 23, 59, 58}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DosDateTime, ToSecondsInvertsTheConversionForEvenSeconds) {
    // The list has both sides of a leap day's end, 951868798 being 23:59:58 on 29 February 2000,
    // both sides of the signed 32-bit limit, and the last even second that the format holds.
    for (std::uint64_t s :
         {315532800ull, 315532802ull, 951782400ull, 951868798ull, 1012564800ull, 1078099200ull,
          1234567890ull, 2147483646ull, 2147483648ull, 4107542400ull, 4354905598ull}) {
        const DosDateTime packed = seconds_to_dos_date_time(s);
        EXPECT_EQ(dos_date_time_to_seconds(packed.date, packed.time), static_cast<std::int64_t>(s))
            << s;
    }
}

// A disk file's time outside what a DOS date holds is clamped to its ends, not wrapped.
TEST(DosDateTime, ClampedToTheDatesADosDateHolds) {
    // Months and days count from 1, so the earliest valid date is 0x0021 and not 0.
    const DosDateTime first{(0 << 9) | (1 << 5) | 1, 0};
    const DosDateTime last{(127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29};
    // The input is signed, so times before 1970 are possible. Inside the range an odd second is
    // rounded down, 315532803 to 315532802, and the two extreme integers show that the limits are
    // applied before any arithmetic could overflow.
    const std::pair<std::int64_t, DosDateTime> cases[] = {
        {INT64_MIN, first},
        {-1, first},
        {0, first},  // a reproducible build's 1970 stays 1980, not 2098
        {315532799, first},
        {315532800, first},
        {315532803, seconds_to_dos_date_time(315532802)},
        {1012564800, {0x2C41, 0x6000}},
        {4354905598, last},
        {4354905599, last},
        {4354905600, last},
        {INT64_MAX, last},
    };
    for (const auto& [seconds, expected] : cases)
        EXPECT_EQ(clamped_dos_date_time(seconds), expected) << seconds;
}

TEST(DosDateTime, ToSecondsIsComputedInSixtyFourBits) {
    // 2040-01-01 00:00:00 lies beyond the signed 32-bit range.
    const std::uint16_t date = (60 << 9) | (1 << 5) | 1;
    EXPECT_EQ(dos_date_time_to_seconds(date, 0), 2208988800);
    // Cut to signed 32 bits the result would be -2085978496, so the sum of days times 86400 needs
    // the wider type.
    EXPECT_GT(dos_date_time_to_seconds(date, 0), 2147483647);
    EXPECT_EQ(dos_date_time_to_seconds(0x2C41, 0x6000), 1012564800);
}

TEST(DosDateTime, PackAndUnpackAreInverse) {
    // The seconds are all even and the years lie between 1980 and 2107, because other values don't
    // survive packing.
    for (const DateTime& v :
         {DateTime{1980, 1, 1, 0, 0, 0}, DateTime{2002, 2, 1, 12, 0, 0},
          DateTime{2107, 12, 31, 23, 59, 58}, DateTime{2024, 2, 29, 7, 30, 44}}) {
        const DosDateTime packed = pack_dos_date_time(v);
        EXPECT_EQ(unpack_dos_date_time(packed.date, packed.time), v) << v.year;
    }
    // The dates are the first, a middle and the last one the format holds; the times are midnight,
    // noon and 23:59:58. Starting from the packed form checks the other direction.
    for (std::uint32_t date : {0x0021u, 0x2C41u, 0xFF9Fu})
        for (std::uint32_t time : {0x0000u, 0x6000u, 0xBF7Du}) {
            const auto d = static_cast<std::uint16_t>(date), t = static_cast<std::uint16_t>(time);
            EXPECT_EQ(pack_dos_date_time(unpack_dos_date_time(d, t)), (DosDateTime{d, t}))
                << date << " " << time;
        }
}

TEST(DosDateTime, YearsOutsideTheRangeWrapWithinSevenBits) {
    // 2108 is 128 years after 1980, which leaves 0 in seven bits; 1979 is one year before and
    // becomes 127. The surplus bits must be masked off, and the month and day below them stay
    // intact.
    EXPECT_EQ(pack_dos_date_time({2108, 1, 1, 0, 0, 0}).date, (0 << 9) | (1 << 5) | 1);
    EXPECT_EQ(pack_dos_date_time({1979, 1, 1, 0, 0, 0}).date, (127 << 9) | (1 << 5) | 1);
    // Seconds are halved with the remainder dropped, so second 1 packs the same as second 0.
    EXPECT_EQ(pack_dos_date_time({2002, 2, 1, 12, 0, 1}).time, 0x6000);
}

}  // namespace
}  // namespace is6cab
