#include <windows.h>

#include "platform/io_hooks.hpp"

namespace is6cab {

std::optional<File::Identity> identity_of_descriptor(std::intptr_t handle) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (handle == -1 || !GetFileInformationByHandle(reinterpret_cast<HANDLE>(handle), &information))
        return std::nullopt;
    return File::Identity{
        information.dwVolumeSerialNumber,
        (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
}

}  // namespace is6cab
