#pragma once

// Reads a whole cabinet set back with code of its own, not the code under test: the file
// table, the file groups, each volume's block, and each file's plain bytes (following link
// chains and volume pieces, inflating the chunks with zlib, unscrambling). Editing tests
// read every set they changed through it. Anything that does not add up (a piece outside
// its volume, a chunk that does not inflate to its end, a chain that loops) throws
// std::runtime_error; sizes and digests are left for the caller to compare.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "builder/records.hpp"

namespace is6cab::testing {

// Where a file's own stored bytes lie: a chain member that shares another's data has none.
struct StoredRange {
    std::uint32_t volume = 0;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

struct ReadBackFile {
    Entry entry{};  // the 87-byte descriptor as stored
    std::string name{};
    std::string directory{};
    // The plain bytes; empty for a vacant entry and one without stored data (offset 0).
    std::vector<std::uint8_t> data{};
    std::vector<StoredRange> stored{};
};

struct ReadBackGroup {
    std::string name{};
    std::uint64_t expanded_total = 0;
    std::uint64_t compressed_total = 0;
    std::uint32_t first_file = 0;
    std::uint32_t last_file = 0;
};

struct ReadBackSet {
    FileTable table{};
    std::vector<Block> volumes{};  // volumes[0] is volume 1; every volume file that exists
    std::vector<std::uint64_t> volume_sizes{};
    std::vector<ReadBackFile> files{};    // by file index
    std::vector<ReadBackGroup> groups{};  // in bucket order
};

// Reads <stem>1.hdr in `dir` and the volumes <stem>1.cab, <stem>2.cab, ... that exist.
ReadBackSet read_back_set(const std::filesystem::path& dir, const std::string& stem = "data");

// Throws when two files' stored bytes overlap or a volume's block claims a piece that is
// not the data of the file it names; with `compact`, also when a volume holds bytes that
// no file's data covers.
void check_volume_layout(const ReadBackSet& set, bool compact);

}  // namespace is6cab::testing
