#pragma once

#include <cstdint>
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

}  // namespace is6cab
