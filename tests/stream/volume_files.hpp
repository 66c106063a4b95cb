#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "cabset/cabinet_set.hpp"
#include "cabset/header_block.hpp"
#include "platform/file.hpp"
#include "platform/path.hpp"
#include "support/temp_dir.hpp"

// Volume files written by hand for the stream tests: an 84-byte block and pieces of data
// at chosen offsets, in a set that has nothing but its volume name pattern.
namespace is6cab::testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes noise(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    return bytes;
}

inline Bytes slice(const Bytes& bytes, std::size_t at, std::size_t size) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                 bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
}

struct Piece {
    std::uint32_t file_index = 0;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

// The block of a volume: `first` describes a continued first file, `last` a last file that
// goes on; an index without its flag is just the first or last file of the volume.
inline HeaderBlock volume_header(std::uint32_t volume_info, Piece first, Piece last) {
    HeaderBlock block;
    block.common.signature = CAB_SIGNATURE;
    block.common.version = CAB_VERSION_BIT;
    block.common.volume_info = volume_info;
    block.volume.first_file_index = first.file_index;
    block.volume.first_file_offset = first.offset;
    block.volume.first_file_size_compressed = first.size;
    block.volume.last_file_index = last.file_index;
    block.volume.last_file_offset = last.offset;
    block.volume.last_file_size_compressed = last.size;
    return block;
}

class VolumeFiles : public ::testing::Test {
  protected:
    VolumeFiles() { set.volume_stem = to_internal_path((dir.path() / "data").string()); }

    std::filesystem::path volume_file(std::uint32_t number) const {
        return dir / ("data" + std::to_string(number) + ".cab");
    }

    // A volume of `size` bytes (at least the block and every piece) with `pieces` placed at
    // their offsets; the rest is filler that no test expects to read.
    void write_volume(std::uint32_t number, const HeaderBlock& block,
                      const std::vector<std::pair<std::uint64_t, Bytes>>& pieces,
                      std::size_t size = 0) {
        Bytes image(HEADER_BLOCK_SIZE, 0);
        for (const auto& [offset, bytes] : pieces)
            image.resize(std::max<std::size_t>(image.size(), offset + bytes.size()), 0xA5);
        image.resize(std::max(image.size(), size), 0xA5);
        HeaderBlockBytes header = write_header_block(block);
        std::copy(header.begin(), header.end(), image.begin());
        for (const auto& [offset, bytes] : pieces)
            std::copy(bytes.begin(), bytes.end(),
                      image.begin() + static_cast<std::ptrdiff_t>(offset));
        write_file_bytes(volume_file(number), image);
    }

    File create(const std::string& name) {
        std::optional<File> file =
            File::create(to_internal_path((dir / name).string()), CreateFlags{.read_write = true});
        EXPECT_TRUE(file.has_value());
        return std::move(*file);
    }

    File open_read_only(const std::string& name) {
        std::optional<File> file =
            File::open(to_internal_path((dir / name).string()), OpenMode::read_only);
        EXPECT_TRUE(file.has_value());
        return std::move(*file);
    }

    TempDir dir;
    CabinetSet set;
};

}  // namespace is6cab::testing
