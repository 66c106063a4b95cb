// The calls through which every edit changes the set's files.

#include <gtest/gtest.h>

#include "base/diagnostics.hpp"
#include "base/exit.hpp"
#include "builder/cab_builder.hpp"
#include "cabset/catalogue_support.hpp"
#include "edit/set_changes.hpp"
#include "support/temp_dir.hpp"

namespace is6cab::testing {
namespace {

// A block that overlaps its new place arrives whole, however far it moves.
TEST(SetChanges, ABlockMovesDownOverItself) {
    const std::vector<std::uint8_t> original = pseudo_random_bytes(3u << 20, 9);
    for (const std::uint64_t distance : {1ull, 100ull, 1ull << 20, (1ull << 20) + 1}) {
        SCOPED_TRACE(distance);
        TempDir dir;
        write_file_bytes(dir / "v.cab", original);
        OpenedVolume volume{1, *File::open(program_form(dir / "v.cab"), OpenMode::read_write), {}};
        const std::uint64_t from = 2 * distance + 7, size = original.size() - from;
        move_block_down(volume, from, from - distance, size);
        volume.file.close();

        const std::vector<std::uint8_t> after = read_file_bytes(dir / "v.cab");
        std::vector<std::uint8_t> expected = original;
        std::copy(original.begin() + static_cast<std::ptrdiff_t>(from), original.end(),
                  expected.begin() + static_cast<std::ptrdiff_t>(from - distance));
        EXPECT_TRUE(after == expected);
    }
}

// Bytes appended from another file, or from the volume's own bytes below its end, arrive
// whole, whichever way the system copies them: in the kernel within one file system, through
// the program's buffer from another one (a file in /dev/shm, where there is one). A source
// that ends early is a read failure.
TEST(SetChanges, AppendCopyTakesBytesFromAnotherFileOrTheVolumeItself) {
    const std::vector<std::uint8_t> source_bytes = pseudo_random_bytes((3u << 20) + 17, 4);
    const std::vector<std::uint8_t> volume_bytes = pseudo_random_bytes(5000, 5);
    TempDir dir;
    std::vector<std::filesystem::path> sources{dir / "source"};
    if (std::filesystem::is_directory("/dev/shm"))
        sources.push_back("/dev/shm/is6cab-append-" + dir.path().filename().string());
    for (const auto& source_path : sources) {
        SCOPED_TRACE(source_path);
        write_file_bytes(source_path, source_bytes);
        write_file_bytes(dir / "v.cab", volume_bytes);
        File source = *File::open(program_form(source_path), OpenMode::read_only);
        OpenedVolume volume{2, *File::open(program_form(dir / "v.cab"), OpenMode::read_write), {}};
        std::uint64_t end = append_copy(volume, 5000, source, 7, source_bytes.size() - 7);
        end = append_copy(volume, end, volume.file, 100, 900);
        EXPECT_EQ(end, 5000 + source_bytes.size() - 7 + 900);

        std::vector<std::uint8_t> expected = volume_bytes;
        expected.insert(expected.end(), source_bytes.begin() + 7, source_bytes.end());
        expected.insert(expected.end(), volume_bytes.begin() + 100, volume_bytes.begin() + 1000);
        EXPECT_TRUE(read_file_bytes(dir / "v.cab") == expected);

        int code = 0;
        try {
            append_copy(volume, end, source, 10, source_bytes.size());
        } catch (const ProgramExit& exit) {
            code = exit.code;
        }
        EXPECT_EQ(code, EXIT_READ);
        std::filesystem::remove(source_path);
    }
}

TEST(SetChanges, AVolumeThatCannotBeDeletedIsAWarning) {
    TempDir dir;
    SetSpec desc;
    desc.files = {text_file("a.txt", "a")};
    desc.min_volumes = 2;
    const BuiltSet built = write_set(desc, dir.path());
    const CabinetSet set = open_set(built.header);
    delete_volume_file(set, 2);
    EXPECT_FALSE(std::filesystem::exists(built.volumes[1]));
    EXPECT_TRUE(std::filesystem::exists(built.volumes[0]));

    ::testing::internal::CaptureStderr();
    delete_volume_file(set, 2);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Could not delete " + (dir / "data2.cab").string() + ", error code 2\n");
}

}  // namespace
}  // namespace is6cab::testing
