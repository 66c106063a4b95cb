/*
 * Holds the one process-wide hook pointer and swaps it atomically, returning the previous one.
 */
#include "platform/io_hooks.hpp"

namespace is6cab {

namespace io_hooks_detail {
std::atomic<IoHooks*> installed{nullptr};
}

IoHooks* install_io_hooks(IoHooks* hooks) {
    return io_hooks_detail::installed.exchange(hooks, std::memory_order_acq_rel);
}

}  // namespace is6cab
