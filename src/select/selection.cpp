#include "select/selection.hpp"

#include <stdexcept>

namespace is6cab {

FileSelection select_files(Options&, const CabinetSet&, const std::optional<std::string>&,
                           const std::optional<std::string>&) {
    throw std::logic_error("selection is not available in this build");
}

}  // namespace is6cab
