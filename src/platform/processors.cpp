#include "platform/processors.hpp"

#include <sched.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace is6cab {
namespace {

// The processors this process may run on (taskset and cgroups narrow them), else all.
unsigned available_processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<unsigned>(count);
    }
    return std::thread::hardware_concurrency();
}

}  // namespace

unsigned data_thread_count() {
    // More threads than this only cost memory: the work is split in chunks of 32000 bytes.
    constexpr unsigned MOST = 64;
    if (const char* text = std::getenv(THREADS_VARIABLE)) {
        unsigned value = 0;
        const char* end = text + std::strlen(text);
        const auto [at, error] = std::from_chars(text, end, value);
        if (error == std::errc() && at == end && value > 0) return value < MOST ? value : MOST;
    }
    const unsigned processors = available_processors();
    if (processors == 0) return 1;
    return processors < MOST ? processors : MOST;
}

}  // namespace is6cab
