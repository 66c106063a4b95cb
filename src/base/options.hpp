#pragma once

#include <cstdint>
#include <optional>

#include "base/file_group_option.hpp"

namespace is6cab {

struct Options {
    bool recurse = false;
    bool include_dirs = false;
    bool groups_as_dirs = false;
    bool verbose = false;
    bool supplementary_output = true;  // cleared by -o
    // Set by -j: every command writes JSON Lines on standard output in place of its values
    // and lines; what goes to standard error stays.
    bool json = false;
    FileGroupOption file_group;
    // -c: the Windows code page of the set's names, which are then read and shown as UTF-8;
    // 0 without it, the names being the set's bytes.
    std::uint32_t code_page = 0;

    // The resolved group position, when a group is chosen; none before resolution.
    std::optional<std::uint32_t> group_position() const {
        if (file_group.kind != FileGroupOption::Kind::position) return std::nullopt;
        return static_cast<std::uint32_t>(file_group.index);
    }
};

}  // namespace is6cab
