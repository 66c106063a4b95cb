/*
 * Answers the program's questions about a POSIX system: the replies are fixed, except the
 * processor count.
 */
#include "platform/system.hpp"

#include <sched.h>

#include <thread>

namespace is6cab {

std::string_view system_name() {
    return "POSIX";
}

bool is_reserved_name_component(std::string_view) {
    return false;
}

unsigned available_processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<unsigned>(count);
    }
    // Reached when the affinity call fails; hardware_concurrency may return 0 for unknown, hence
    // the 1.
    const unsigned all = std::thread::hardware_concurrency();
    return all > 0 ? all : 1;
}

bool open_files_block_replacement() {
    return false;
}

}  // namespace is6cab
