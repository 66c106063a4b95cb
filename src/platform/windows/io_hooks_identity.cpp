/*
 * A file's identity is its volume serial number paired with its 64-bit index, read from the open
 * handle; -1 or a failed query gives none.
 */
#include <windows.h>

#include "platform/io_hooks.hpp"
#include "platform/windows/system_path.hpp"

namespace is6cab {

std::optional<File::Identity> identity_of_descriptor(std::intptr_t handle) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (handle == -1 || !GetFileInformationByHandle(windows::as_handle(handle), &information))
        return std::nullopt;
    return File::Identity{
        information.dwVolumeSerialNumber,
        (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
}

}  // namespace is6cab
