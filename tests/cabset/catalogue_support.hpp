#pragma once

// Small helpers shared by the tests of set access, damaged headers, the catalogue records
// and the catalogue listings.

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

#include "base/exit.hpp"
#include "cabset/cabinet_set.hpp"
#include "support/banner.hpp"

namespace is6cab::testing {

// The banner on standard error, without and with -o.
inline const std::string BANNER =
    "is6cab: cabinet utility for InstallShield 6.x cabinets\n" + version_lines();
inline const std::string BANNER_O = version_lines();

inline const std::string CATCH_ALL =
    "\nAn exception occured\nThis might be a new version of InstallShield unsupported at this "
    "moment\n";
inline const std::string NOT_ISHIELD =
    "\nThis does not look like IShield 6 cab =)\nAre u sure u know what u are doing ?\n";

// A disk path in the program's own form (backslashes).
inline std::string program_form(const std::filesystem::path& path) {
    std::string text = path.string();
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

// Opens the set of `header` through the library.
inline CabinetSet open_set(const std::filesystem::path& header,
                           OpenMode mode = OpenMode::read_only) {
    return open_cabinet_set(program_form(header), mode, std::nullopt);
}

// The exit code of a fatal report raised by `action`, or nullopt when it returned.
template <typename Action>
std::optional<int> exit_code_of(Action&& action) {
    try {
        action();
    } catch (const ProgramExit& exit) {
        return exit.code;
    }
    return std::nullopt;
}

}  // namespace is6cab::testing
