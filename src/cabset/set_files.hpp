#pragma once

#include <string>
#include <vector>

#include "cabset/cabinet_set.hpp"
#include "platform/file.hpp"

namespace is6cab {

// The set's own files on disk, known by device and inode (not by name): the header and
// every volume file that exists. No command writes over one of them or reads one as new
// data, whatever name leads to it.
class SetFiles {
  public:
    explicit SetFiles(CabinetSet& set);

    // True when `path` (after the header redirect) names one of the set's files.
    bool contains(const std::string& path) const;
    bool contains(const File::Identity& identity) const;

  private:
    const CabinetSet* set_;
    std::vector<File::Identity> identities_;
};

}  // namespace is6cab
