/*
 * Answers the program's questions about the system it runs on, with fixed answers, the shared name
 * rules, or the process's own processor mask.
 */
#include "platform/system.hpp"

#include <windows.h>

#include <thread>

#include "platform/windows_names.hpp"

namespace is6cab {

std::string_view system_name() {
    return "Windows";
}

bool is_reserved_name_component(std::string_view component) {
    return is_windows_reserved_name(component);
}

unsigned available_processors() {
    // The processors of the process's affinity mask, within its group.
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        unsigned count = 0;
        // Each step clears the lowest set bit: 1011 becomes 1010, 1000, then 0, which counts 3.
        for (; process != 0; process &= process - 1) ++count;
        return count;
    }
    const unsigned all = std::thread::hardware_concurrency();
    return all > 0 ? all : 1;
}

bool open_files_block_replacement() {
    return true;
}

}  // namespace is6cab
