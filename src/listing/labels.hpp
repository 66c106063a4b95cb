#pragma once

#include <string>
#include <string_view>

#include "base/console.hpp"
#include "base/options.hpp"

namespace is6cab {

// A label goes to standard error, and only when supplementary output is on.
inline void label(const Options& options, std::string_view text) {
    if (options.supplementary_output) err(text);
}

// A value goes to standard output always, one per line; under -j the record's JSON object
// takes the place of its values, and the labels stay as they are. A value may be a text of
// the set, and is shown as one.
inline void value(const Options& options, std::string_view text) {
    if (options.json) return;
    out(shown_out(text));
    out("\n");
}

inline void labelled(const Options& options, std::string_view name, std::string_view text) {
    label(options, name);
    value(options, text);
}

inline const char* yes_no(bool yes) {
    return yes ? "Yes" : "No";
}

}  // namespace is6cab
