// The calls through which every edit changes the set's files.

#include <gtest/gtest.h>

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

TEST(SetChanges, AVolumeThatCannotBeDeletedIsAWarning) {
    TempDir dir;
    SetSpec desc;
    desc.files = {text_file("a.txt", "a")};
    desc.min_volumes = 2;
    const BuiltSet built = write_set(desc, dir.path());
    const CabinetSet set = open_set(built.header);
    delete_volume(set, 2);
    EXPECT_FALSE(std::filesystem::exists(built.volumes[1]));
    EXPECT_TRUE(std::filesystem::exists(built.volumes[0]));

    ::testing::internal::CaptureStderr();
    delete_volume(set, 2);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Could not delete " + (dir / "data2.cab").string() + ", error code 2\n");
}

}  // namespace
}  // namespace is6cab::testing
