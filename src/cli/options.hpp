#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace is6cab {

// The -g value: none, an index (a text that parses completely as a number) or a name.
// After resolution against the opened set it is none or a valid group position.
struct FileGroupOption {
    enum class Kind { none, index, name, position };
    Kind kind = Kind::none;
    std::int32_t index = 0;
    std::string name;

    bool is_none() const { return kind == Kind::none; }
    static FileGroupOption position(std::int32_t value) { return {Kind::position, value, {}}; }
};

struct Options {
    bool recurse = false;
    bool include_dirs = false;
    bool groups_as_dirs = false;
    bool verbose = false;
    bool supplementary_output = true;  // cleared by -o
    FileGroupOption file_group;

    // The resolved group position, when a group is chosen; none before resolution.
    std::optional<std::uint32_t> group_position() const {
        if (file_group.kind != FileGroupOption::Kind::position) return std::nullopt;
        return static_cast<std::uint32_t>(file_group.index);
    }
};

// Leading white space and one sign are skipped, then base-10 digits are read; the text
// is a number only when it ends right after the digits. An empty or blank text is 0.
// Numbers beyond the signed 32-bit range are clamped to it.
std::optional<std::int32_t> parse_group_value(const std::string& text);

}  // namespace is6cab
