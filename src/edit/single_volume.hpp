#pragma once

#include "base/options.hpp"
#include "edit/transaction/edit_transaction.hpp"

namespace is6cab {

// s: moves the data of every file after the setup engine's files into volume 2, behind
// what it holds, deletes the volumes numbered 3 and up as they are emptied, and writes the
// catalogue back. Volume 1, taken to hold only the engine's files, is left as it is. A set
// whose data already lies in volumes 1 and 2 ends with exit code 11, unchanged.
void convert_to_single_volume(const Options& options, EditTransaction& edit);

}  // namespace is6cab
