#pragma once

#include <algorithm>
#include <string_view>
#include <vector>

#include "platform/filesystem.hpp"

// Names of the set are compared with ASCII letters in any case and every other byte
// exactly, whatever the locale.
namespace is6cab {

constexpr char ascii_upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
    return true;
}

// The order of an NTFS directory, which makes a directory's entries come in the same order
// on every file system: names compared with ASCII letters folded to upper case, then, for
// names equal so, byte by byte.
constexpr bool in_directory_order(std::string_view a, std::string_view b) {
    const bool folded_less =
        std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
            return static_cast<unsigned char>(ascii_upper(x)) <
                   static_cast<unsigned char>(ascii_upper(y));
        });
    if (folded_less) return true;
    if (!same_name(a, b)) return false;
    return a < b;
}

// A directory's entries in that order.
inline void sort_in_directory_order(std::vector<DirectoryEntry>& entries) {
    std::sort(entries.begin(), entries.end(), [](const DirectoryEntry& a, const DirectoryEntry& b) {
        return in_directory_order(a.name, b.name);
    });
}

}  // namespace is6cab
