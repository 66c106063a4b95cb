#include "platform/processors.hpp"

#include "platform/system.hpp"

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace is6cab {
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
