#pragma once

// The small sample set that the README's examples run on: make_sample writes it for trying the
// tool by hand, and the tests of the README's examples build the same set.

#include "builder/cab_builder.hpp"

namespace is6cab::testing {

// Eight text files in three directories (one of them split across the two volumes), four file
// groups named as installers name them ("<TARGETDIR>", "Program Files", "Plugins", "Help
// Files"), three components and three setup types.
SetSpec sample_set();

}  // namespace is6cab::testing
