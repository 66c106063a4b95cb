// Extraction that reads each file's first chunks while the file before is written, against
// the per-file reference: on many generated sets (compressed, plain and scrambled files in
// one to three volumes, split files, link chains, empty files, names that lead outside,
// damaged chunks, data past a volume's end, volumes that draw warnings, a volume missing,
// chunks longer than a block), `x` gives the same output, messages, exit code and files, and
// `i` the same findings, on one thread and on several.

#include <sys/stat.h>

#include <ctime>
#include <map>
#include <stdexcept>

#include "cli/entry.hpp"
#include "extract/extract_support.hpp"
#include "support/choices.hpp"
#include "support/native_path.hpp"
#include "support/thread_setting.hpp"
#include "support/working_directory.hpp"

namespace is6cab::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Text in lines, which compresses well, or bytes that do not compress; up to a few chunks.
Bytes random_content(Rng& rng) {
    switch (below(rng, 5)) {
        case 0:
            return {};
        case 1:
            return pseudo_random_bytes(1 + below(rng, 70000), rng());
        default: {
            std::string text;
            const std::uint32_t lines = 1 + below(rng, 3000);
            const std::uint32_t seed = rng();
            for (std::uint32_t i = 0; i < lines; ++i)
                text += "line " + std::to_string(i * seed % 99991) + " of the file\r\n";
            return Bytes(text.begin(), text.end());
        }
    }
}

// The stored form of a file, damaged: a chunk of bytes that do not inflate, or a chunk that
// claims more bytes than follow it.
Bytes damaged_chunks(Rng& rng, const Bytes& stored) {
    Bytes bytes = stored;
    if (chance(rng, 50)) {
        const Bytes garbage = pseudo_random_bytes(10 + below(rng, 400), rng());
        bytes.push_back(static_cast<std::uint8_t>(garbage.size()));
        bytes.push_back(static_cast<std::uint8_t>(garbage.size() >> 8));
        bytes.insert(bytes.end(), garbage.begin(), garbage.end());
    } else if (bytes.size() >= 2) {
        bytes[0] = static_cast<std::uint8_t>(bytes[0] + 1 + below(rng, 200));
    }
    return bytes;
}

SetSpec random_set(Rng& rng) {
    for (;;) {
        SetSpec set;
        set.directories = {"", "sub", "sub\\deeper"};
        const auto volumes = static_cast<std::uint16_t>(1 + below(rng, 3));
        set.min_volumes = volumes;
        if (chance(rng, 8)) set.volume_signature = 0;  // every opening of a volume warns
        if (chance(rng, 10)) set.block_size = 40000;   // chunks longer than the tool's block
        const std::uint32_t count = 2 + below(rng, 14);
        std::vector<std::uint32_t> heads;
        for (std::uint32_t i = 0; i < count; ++i) {
            FileSpec file{.name = "f" + std::to_string(i) + ".dat",
                          .directory = static_cast<std::uint16_t>(below(rng, 3))};
            if (chance(rng, 5)) file.name = "..\\up" + std::to_string(i) + ".dat";
            const std::uint32_t kind = below(rng, 100);
            if (kind < 10 && !heads.empty()) {
                file.shares_data_of = heads[below(rng, static_cast<std::uint32_t>(heads.size()))];
                set.files.push_back(file);
                continue;
            }
            file.data = random_content(rng);
            file.storage = kind < 70   ? Storage::compressed
                           : kind < 85 ? Storage::plain
                                       : Storage::scrambled;
            file.attributes = chance(rng, 20) ? 0x21 : 0x20;
            file.volume = static_cast<std::uint16_t>(1 + below(rng, volumes));
            const std::uint64_t stored = file.storage == Storage::compressed
                                             ? zdata_compress(file.data).size()
                                             : file.data.size();
            if (file.volume < volumes && stored >= 3 && chance(rng, 25))
                file.split = {1 + below(rng, static_cast<std::uint32_t>(stored - 2))};
            if (file.split.empty() && !file.data.empty()) {
                const std::uint32_t damage = below(rng, 100);
                if (damage < 6 && file.storage == Storage::compressed)
                    file.raw.stored = damaged_chunks(rng, zdata_compress(file.data));
                else if (damage < 9)
                    file.raw.data_offset = 1 << 24;  // past the volume's end
                else if (damage < 12)
                    file.raw.compressed_size = stored + 1 + below(rng, 5000);
            }
            heads.push_back(i);
            set.files.push_back(file);
        }
        set.groups = {{.name = "All", .first_file = 0, .last_file = count - 1}};
        try {
            build_set(set);  // two split files may want the same end of a volume
            return set;
        } catch (const std::invalid_argument&) {
        }
    }
}

struct Outcome {
    int code = 0;
    std::string out{};
    std::string err{};
    // Every file in the directory: its bytes, permission bits and modification time.
    std::map<std::string, std::tuple<Bytes, mode_t, std::int64_t>> files{};

    bool operator==(const Outcome&) const = default;
};

Outcome extract(const SetSpec& set, bool drop_last_volume, const std::vector<std::string>& words,
                ExtractPass pass) {
    TempDir dir;
    const BuiltSet built = write_set(set, dir.path());
    if (drop_last_volume) std::filesystem::remove(built.volumes.back());
    const WorkingDirectory in(dir.path());
    Outcome outcome;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    outcome.code = run_program(words, pass);
    outcome.out = ::testing::internal::GetCapturedStdout();
    outcome.err = ::testing::internal::GetCapturedStderr();
    // Every file in the directory: the set's own and all that the run wrote. The time of a
    // file is the catalogue's once the run is done with it; one that the run left unfinished
    // (it ended inside it) and the set's own files carry the time they were written, which
    // differs from run to run: such times count as "now".
    const std::int64_t recent = static_cast<std::int64_t>(std::time(nullptr)) - 3600;
    for (const std::string& name : files_below(".")) {
        struct stat status {};
        ::stat(name.c_str(), &status);
        const auto modified = static_cast<std::int64_t>(status.st_mtime);
        outcome.files[name] = {read_file_bytes(name), status.st_mode & 07777,
                               modified >= recent ? -1 : modified};
        std::filesystem::permissions(name, std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add);
    }
    return outcome;
}

TEST(ReadAhead, GivesWhatReadingEachFileInItsTurnGives) {
    Rng rng(20261216);
    std::map<int, int> exit_codes;  // what the runs came to, for the record
    for (int round = 0; round < 80; ++round) {
        const SetSpec set = random_set(rng);
        const bool drop_last_volume = set.min_volumes > 1 && chance(rng, 8);
        std::vector<std::string> words = {"is6cab", "x", "data1.hdr", chance(rng, 20) ? "f1*" : "*",
                                          "out/"};
        if (chance(rng, 25)) words = {"is6cab", "i", chance(rng, 50) ? "-v" : "-o", "data1.hdr"};
        if (chance(rng, 30)) words.insert(words.begin() + 2, "-o");
        const unsigned threads = std::vector<unsigned>{1, 2, 4}[below(rng, 3)];
        SCOPED_TRACE("round " + std::to_string(round) + ", threads " + std::to_string(threads));
        const ThreadSetting setting(threads);
        const Outcome want = extract(set, drop_last_volume, words, ExtractPass::per_file);
        const Outcome got = extract(set, drop_last_volume, words, ExtractPass::across_files);
        EXPECT_EQ(got.code, want.code);
        EXPECT_EQ(got.out, native_path(want.out));
        EXPECT_EQ(got.err, native_path(want.err));
        EXPECT_TRUE(got.files == want.files);
        if (HasFailure()) return;
        ++exit_codes[want.code];
    }
    // The sets reach the ends that matter: whole, a file not whole, a volume missing, damage.
    EXPECT_GE(exit_codes.size(), 3u);
}

}  // namespace
}  // namespace is6cab::testing

namespace is6cab::testing {
namespace {

// A file of the set named as the volume the set is missing, holding that volume: the next
// file selected reads its data from what the run is writing, so it may only be read once
// that file is whole. Its data lies deep in the volume, behind a file not selected, where
// the writing has not yet come when the file before has read its last chunk (the volume
// compresses well, so its chunks wait in the ring rather than stream).
TEST(ReadAhead, AVolumeBeingWrittenByTheRunIsReadInItsTurn) {
    const auto lines = [](int count) {
        std::string text;
        for (int i = 0; i < count; ++i) text += "line " + std::to_string(i) + " of the text\r\n";
        return Bytes(text.begin(), text.end());
    };
    SetSpec set;
    set.files = {{.name = "data2.cab", .data = Bytes(1000, 'v')},
                 {.name = "zz.txt", .data = lines(30000), .storage = Storage::plain, .volume = 2},
                 {.name = "later.txt", .data = lines(3000), .volume = 2}};
    set.groups = {{.name = "All", .first_file = 0, .last_file = 2}};
    set.files[0].data = build_set(set).volumes[1];  // the volume, as the set would have it
    ASSERT_EQ(build_set(set).volumes[1], set.files[0].data);
    const std::vector<std::string> words = {"is6cab", "x", "data1.hdr", "*a*"};
    for (unsigned threads : {2u, 4u}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        const ThreadSetting setting(threads);
        const Outcome want = extract(set, true, words, ExtractPass::per_file);
        const Outcome got = extract(set, true, words, ExtractPass::across_files);
        EXPECT_EQ(want.code, 0);
        EXPECT_EQ(got.code, want.code);
        EXPECT_EQ(got.out, native_path(want.out));
        EXPECT_EQ(got.err, native_path(want.err));
        EXPECT_TRUE(got.files == want.files);
        EXPECT_EQ(std::get<0>(want.files.at("later.txt")), lines(3000));
    }
}

}  // namespace
}  // namespace is6cab::testing
