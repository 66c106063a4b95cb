#include <optional>
#include <string>

#include "cabset/json_text.hpp"

namespace is6cab {

JsonText json_text_of(const CabinetSet& set) {
    if (!set.code_page) return {};
    return {true, [&set](std::string_view text) {
                // A text read from the set takes the bytes it was read from.
                const std::optional<std::string> stored = set.code_page->encode(text);
                return stored ? *stored : std::string(text);
            }};
}

}  // namespace is6cab
