/*
 * Cuts a path at its first backslash and looks the head up among the set's file groups, with
 * square brackets turned into angle ones for the lookup and back again for the returned name.
 */
#include "select/group_prefix.hpp"

#include "cabset/records.hpp"

namespace is6cab {

void translate_chars(std::string& text, std::string_view from, std::string_view to) {
    for (char& c : text) {
        if (auto k = from.find(c); k != std::string_view::npos && k < to.size()) c = to[k];
    }
}

GroupPrefix split_group_prefix(const std::string& text, const CabinetSet& set, Options& options) {
    std::string_view whole = text;
    if (!whole.empty() && whole.front() == '\\') whole.remove_prefix(1);
    std::size_t cut = whole.find('\\');
    std::string head(whole.substr(0, cut));
    std::string lookup = head;
    translate_chars(lookup, "[]", "<>");
    auto position = find_file_group_by_name(set, lookup);
    if (!position) return {std::nullopt, std::string(whole)};
    options.file_group = FileGroupOption::position(static_cast<std::int32_t>(*position));
    translate_chars(head, "<>", "[]");
    GroupPrefix result{head, std::nullopt};
    // `docs\` leaves an empty rest and `docs` none; used as masks, only the absent one matches
    // every file.
    if (cut != std::string_view::npos) result.rest = std::string(whole.substr(cut + 1));
    return result;
}

}  // namespace is6cab
