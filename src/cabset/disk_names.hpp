#pragma once

#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

// Files found by name in any ASCII letter case, as on the systems the sets come from: a set
// copied from old media is often named DATA1.HDR, DATA1.CAB, DATA2.CAB.
namespace is6cab {

// The names in each directory looked into, listed once and kept for the run.
class DiskNames {
  public:
    // `path` itself when a file (anything but a directory) has that name. Otherwise the path
    // of the first file in the same directory, in directory order, whose name equals the
    // last part of `path` without regard to ASCII letter case; nullopt when none does. A
    // file removed since its directory was listed is not found; one made since is found
    // under the name asked for alone. Paths are in the program's backslash form.
    std::optional<std::string> find(const std::string& path);

  private:
    // A directory's names by their upper-case form, each list in directory order.
    using Listing = std::unordered_map<std::string, std::vector<std::string>>;

    const Listing& listing_of(const std::string& directory);

    std::map<std::string, Listing> listed_;
};

}  // namespace is6cab
