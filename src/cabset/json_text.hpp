#pragma once

#include "base/json.hpp"
#include "cabset/cabinet_set.hpp"

namespace is6cab {

// How -j writes the set's strings: as bytes, or with -c as the text the code page read, with
// the bytes it holds in "_hex".
JsonText json_text_of(const CabinetSet& set);

}  // namespace is6cab
