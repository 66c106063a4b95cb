#pragma once

// What the editing tests share: build a set, edit it through the tool, then read it back
// with the test builder's own reader and with `is6cab x`, checking every file against what
// was built and what the edit was meant to change.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "builder/cab_builder.hpp"
#include "builder/set_reader.hpp"
#include "extract/extract_support.hpp"

namespace is6cab::testing {

using Bytes = std::vector<std::uint8_t>;

inline const std::string CANNOT_COMPRESS = "SJiT! Can not compress ";

// Numbered lines of text, which compress well.
inline Bytes text_lines(const std::string& what, int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) text += what + " line " + std::to_string(i) + ", edited.\r\n";
    return text_bytes(text);
}

// What an edit does to the files it touches; every other file reads back as built.
struct EditExpectation {
    std::set<std::uint32_t> deleted{};
    std::set<std::uint32_t> zeroed{};
    std::map<std::uint32_t, Bytes> replaced{};  // the new plain bytes
    // The volumes hold no byte that no file's data covers (the builder leaves none).
    bool compact = true;
};

struct EditRun {
    SetSpec desc{};
    BuiltSet built{};
    FileTable before{};                           // the file table as built
    std::map<std::string, Bytes> files_before{};  // the set's files as built, by path
    ToolResult result{};
};

// Builds `desc` in `dir` and runs the tool there with `words`.
EditRun build_and_edit(const SetSpec& desc, const std::filesystem::path& dir,
                       const std::vector<std::string>& words);

// Reads the edited set back both ways and checks it (gtest expectations): each file's
// bytes, name, directory, attributes, times and flags, the group totals, the volume layout,
// a listing without warnings and an extraction of exactly the files that have data.
ReadBackSet expect_round_trip(const EditRun& run, const EditExpectation& expected);

// The plain bytes that file `index` of a description reads as (a chain member's are its
// head's).
const Bytes& built_data(const SetSpec& desc, std::uint32_t index);

// The bytes of every file of a set on disk, by path, to show what an edit left alone.
std::map<std::string, Bytes> set_snapshot(const BuiltSet& built);

// Whether the volume file (volumes[0] is volume 1) holds the bytes it was built with.
bool volume_unchanged(const EditRun& run, std::size_t volume);

}  // namespace is6cab::testing
