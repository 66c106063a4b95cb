#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/options.hpp"
#include "cabset/cabinet_set.hpp"
#include "extract/extract.hpp"
#include "platform/set_lock.hpp"

namespace is6cab {

// One run's state: the options, the words it was given, and the opened set. It is
// made by the entry and handed explicitly to everything that needs it.
struct Run {
    Options options;
    std::string program_path;
    std::optional<Redirect> redirect;
    // The lock on the set, held from before its journal is looked for until the run ends:
    // declared ahead of the set, so that it goes after the set's files are closed.
    SetLock set_lock;
    std::optional<CabinetSet> set;
    // Set by a handler that went on past a file it could not do (skipped, not expanded, of
    // the wrong size, found damaged): the run ends with exit code 1 instead of 0.
    bool incomplete = false;
    ExtractPass extract_pass = ExtractPass::across_files;
};

}  // namespace is6cab
