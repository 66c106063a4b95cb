#pragma once

#include <optional>
#include <string>

#include "base/options.hpp"
#include "cabset/cabinet_set.hpp"

namespace is6cab {

// Replaces, in place, each character of `text` found at position k of `from` by the
// character at position k of `to`.
void translate_chars(std::string& text, std::string_view from, std::string_view to);

struct GroupPrefix {
    std::optional<std::string> group;  // the head as written, '<' '>' shown as '[' ']'
    std::optional<std::string> rest;   // what follows the head, absent without a backslash
};

// In -f mode a path may begin with a file group's name ("[" and "]" standing for "<"
// and ">"). When the head names a group, that group becomes options.file_group and
// the rest follows; otherwise the whole text (less one leading backslash) is the rest.
GroupPrefix split_group_prefix(const std::string& text, const CabinetSet& set, Options& options);

}  // namespace is6cab
