#pragma once

#include <string>

#include "platform/system.hpp"

namespace is6cab::testing {

// The banner's lines that stay under -o: the second names the system the tool was built for.
inline std::string version_lines() {
    return "Version 0.2, a rewrite for " + std::string(system_name()) +
           " systems\n"
           "Lists, extracts and edits data1.hdr with data1.cab, data2.cab, ...\n";
}

}  // namespace is6cab::testing
