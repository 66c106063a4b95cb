#include "extract/extract.hpp"

#include <stdexcept>

namespace is6cab {

void extract_files(const Options&, const CabinetSet&, const FileSelection&) {
    throw std::logic_error("extraction is not available in this build");
}

}  // namespace is6cab
