// e and x hold what they wrote to the entry's MD5 digest: a file whose bytes came out whole
// but other than the catalogue's is named with the digest warning, as the size warning is,
// and the run ends with exit code 1; a size warning or a failed expansion takes its place,
// and an entry without a digest (zero bytes, or size 0) is not checked.

#include <functional>
#include <map>

#include "extract/extract_support.hpp"
#include "support/native_path.hpp"
#include "support/thread_setting.hpp"

namespace is6cab::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes text_lines(const std::string& what, int count) {
    std::string text;
    for (int i = 1; i <= count; ++i)
        text += what + " line " + std::to_string(i) + ": the quick brown fox jumps.\r\n";
    return text_bytes(text);
}

// The extracted set, in one volume:
//   0 plain.bin        plain, more than a digest block (copied by the kernel when unchecked)
//   1 scrambled.bin    scrambled
//   2 manual.txt       compressed as stored deflate blocks (a changed byte expands to other
//                      bytes of the same length), several chunks
//   3 manual-link.txt  shares the data of 2
//   4 empty.txt        size 0
//   5 small.txt        compressed, one chunk, last in the volume
SetSpec digest_set() {
    FileSpec manual{.name = "manual.txt", .data = text_lines("manual", 2000)};
    manual.raw.stored = zdata_compress(manual.data, 32000, 0);
    SetSpec desc;
    desc.files = {
        {.name = "plain.bin", .data = pseudo_random_bytes(200000, 1), .storage = Storage::plain},
        {.name = "scrambled.bin",
         .data = pseudo_random_bytes(5000, 2),
         .storage = Storage::scrambled},
        manual,
        {.name = "manual-link.txt", .shares_data_of = 2},
        {.name = "empty.txt", .storage = Storage::plain},
        text_file("small.txt", "the last file of the volume\r\n")};
    return desc;
}

const std::vector<std::string> NAMES = {"plain.bin",       "scrambled.bin", "manual.txt",
                                        "manual-link.txt", "empty.txt",     "small.txt"};

// The bytes that file `file` must come out as: a chain member's are its head's.
const Bytes& plain_bytes(const SetSpec& desc, std::size_t file) {
    const FileSpec& entry = desc.files.at(file);
    return entry.shares_data_of ? plain_bytes(desc, *entry.shares_data_of) : entry.data;
}

// A byte of file `file`'s stored data, `at` bytes into it.
std::uint8_t& stored_byte(SetImages& images, std::size_t file, std::uint64_t at) {
    const FileLayout::Piece& where = images.layout.files.at(file).pieces.at(0);
    return images.volumes.at(where.volume - 1).at(where.offset + at);
}

// Where a changed byte of manual.txt's stored form lands in its plain bytes: behind the
// length field, the block header and its four length bytes.
constexpr std::uint64_t IN_MANUAL = 2 + 5 + 100;

std::array<std::uint8_t, 16> other_digest() {
    return md5(text_bytes("other bytes"));
}

enum class Finding { digest, size, not_expanded };

struct DigestCase {
    std::string name;
    std::function<void(SetSpec&)> describe;  // changes to the description
    std::function<void(SetImages&)> damage;  // changes to the built bytes, if any
    std::map<std::size_t, Finding> found;    // file -> what the run reports of it
};

void PrintTo(const DigestCase& c, std::ostream* os) {
    *os << c.name;
}

void nothing_to_describe(SetSpec&) {}
const std::function<void(SetImages&)> nothing_to_damage;

const std::string DIGEST_WARNING = " WARNING: MD5 does not match File Descriptor in cab";

class ExtractDigest : public ::testing::TestWithParam<DigestCase> {};

// Each file's path comes in table order, with the warning of its finding; -o leaves only
// the files with a warning; e and x report alike, on one thread and on several.
TEST_P(ExtractDigest, ReportsTheFilesThatDoNotMatchTheirDigest) {
    const DigestCase& c = GetParam();
    SetSpec desc = digest_set();
    c.describe(desc);
    SetImages images = build_set(desc);
    if (c.damage) c.damage(images);

    struct Variant {
        std::vector<std::string> words;
        bool quiet;
    };
    for (const unsigned threads : {1u, 4u}) {
        const ThreadSetting setting(threads);
        for (const Variant& v : {Variant{{"x", "data1.hdr", "*", "out/"}, false},
                                 Variant{{"x", "-o", "data1.hdr", "*", "out/"}, true},
                                 Variant{{"e", "data1.hdr", "*", "out/"}, false}}) {
            std::string label = c.name + ", " + std::to_string(threads) + " threads:";
            for (const std::string& word : v.words) label += " " + word;
            TempDir dir;
            write_images(images, dir.path());
            const ToolResult result = run_tool(v.words, dir.path());

            std::string out, err = v.quiet ? BANNER_QUIET : BANNER;
            for (std::size_t file = 0; file < NAMES.size(); ++file) {
                const std::string path = "out/" + NAMES[file];
                const auto finding = c.found.find(file);
                if (finding == c.found.end()) {
                    if (!v.quiet) out += path + "\n";
                    // The bytes that came out are the catalogue's, unless they were changed.
                    if (!c.damage) {
                        EXPECT_EQ(read_file_bytes(dir / path), plain_bytes(desc, file))
                            << label << " " << path;
                    }
                    continue;
                }
                switch (finding->second) {
                    case Finding::digest:
                        out += path + "\n";
                        err += DIGEST_WARNING;
                        break;
                    case Finding::size:
                        out += path + "\n";
                        err += SIZE_WARNING;
                        break;
                    case Finding::not_expanded:
                        err += "SJiT! Can not decompress " + path + ". ZData returned an error\n";
                        break;
                }
            }
            EXPECT_EQ(result.out, native_path(out)) << label;
            EXPECT_EQ(result.err, native_path(err)) << label;
            EXPECT_EQ(result.exit_code, c.found.empty() ? 0 : 1) << label;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sets, ExtractDigest,
    ::testing::Values(
        DigestCase{"CleanSet", nothing_to_describe, nothing_to_damage, {}},
        DigestCase{"PlainDataByteChanged",
                   nothing_to_describe,
                   [](SetImages& images) { stored_byte(images, 0, 150000) ^= 0x01; },
                   {{0, Finding::digest}}},
        DigestCase{"ScrambledDataByteChanged",
                   nothing_to_describe,
                   [](SetImages& images) { stored_byte(images, 1, 4000) ^= 0x01; },
                   {{1, Finding::digest}}},
        // The chain's member reads the same bytes and is held to the same digest.
        DigestCase{"CompressedChunkExpandsToOtherBytes",
                   nothing_to_describe,
                   [](SetImages& images) { stored_byte(images, 2, IN_MANUAL) ^= 0x20; },
                   {{2, Finding::digest}, {3, Finding::digest}}},
        DigestCase{"CompressedFileWithAnotherDigest",
                   [](SetSpec& desc) { desc.files[5].raw.md5 = other_digest(); },
                   nothing_to_damage,
                   {{5, Finding::digest}}},
        // Each entry of a chain is held to its own digest, not to that of the chain's head.
        DigestCase{"ChainHeadWithAnotherDigest",
                   [](SetSpec& desc) { desc.files[2].raw.md5 = other_digest(); },
                   nothing_to_damage,
                   {{2, Finding::digest}}},
        DigestCase{"ChainMemberWithAnotherDigest",
                   [](SetSpec& desc) { desc.files[3].raw.md5 = other_digest(); },
                   nothing_to_damage,
                   {{3, Finding::digest}}},
        // A digest of zero bytes was never recorded; the member keeps the one it has.
        DigestCase{"ZeroDigestIsNotChecked",
                   [](SetSpec& desc) {
                       desc.files[0].raw.md5 = std::array<std::uint8_t, 16>{};
                       desc.files[2].raw.md5 = std::array<std::uint8_t, 16>{};
                   },
                   [](SetImages& images) {
                       stored_byte(images, 0, 150000) ^= 0x01;
                       stored_byte(images, 2, IN_MANUAL) ^= 0x20;
                   },
                   {{3, Finding::digest}}},
        // A zeroed entry keeps the digest of the data it had.
        DigestCase{"SizeZeroEntryWithAStaleDigest",
                   [](SetSpec& desc) { desc.files[4].raw.md5 = other_digest(); },
                   nothing_to_damage,
                   {}},
        // The size warning takes the place of the digest's: plain data that ends early, and
        // compressed data of another size than its entry's, with a changed byte too (which
        // the member, of the right size, shows by its digest).
        DigestCase{"SizeAndDigestBothDiffer",
                   [](SetSpec& desc) {
                       desc.files[0].raw.compressed_size = desc.files[0].data.size() - 1;
                       desc.files[2].raw.expanded_size = desc.files[2].data.size() + 1;
                   },
                   [](SetImages& images) { stored_byte(images, 2, IN_MANUAL) ^= 0x20; },
                   {{0, Finding::size}, {2, Finding::size}, {3, Finding::digest}}},
        // A file that could not be expanded has its own warning and no other.
        DigestCase{
            "VolumeEndsInsideCompressedData",
            nothing_to_describe,
            [](SetImages& images) { images.volumes[0].resize(images.volumes[0].size() - 5); },
            {{5, Finding::not_expanded}}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace is6cab::testing
