/*
 * Decides whether Windows would read a name component as something other than a plain file name,
 * through three independent tests on its bytes. No system call is involved, so the answer is the
 * same on every platform.
 */
#include "platform/windows_names.hpp"

#include <array>

namespace is6cab {
namespace {

char upper(char c) {
    // Only ASCII letters change, whatever the locale, and other bytes compare as they are.
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i])) return false;
    return true;
}

bool is_device_name(std::string_view component) {
    // The system takes the name before the first dot, without its trailing spaces.
    std::string_view stem = component.substr(0, component.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    constexpr std::array<std::string_view, 4> plain = {"CON", "NUL", "AUX", "PRN"};
    for (std::string_view device : plain)
        if (equals_ignoring_case(stem, device)) return true;
    // The length test keeps "COM10" out, and the digit range "COM0"; "com1 .txt" is cut to "com1"
    // and matches.
    if (stem.size() == 4 && stem[3] >= '1' && stem[3] <= '9')
        return equals_ignoring_case(stem.substr(0, 3), "COM") ||
               equals_ignoring_case(stem.substr(0, 3), "LPT");
    return false;
}

bool is_dots_and_spaces(std::string_view component) {
    // ".", the current directory, passes, while "..", " " and ". ." are caught below.
    if (component.empty() || component == ".") return false;
    return component.find_first_not_of(". ") == std::string_view::npos;
}

}  // namespace

bool is_windows_reserved_name(std::string_view component) {
    return component.find(':') != std::string_view::npos || is_device_name(component) ||
           is_dots_and_spaces(component);
}

}  // namespace is6cab
