#include "platform/interrupts.hpp"

namespace is6cab {

void stop_if_interrupted() {
    if (const int signal = interruption(); signal != 0) throw Interrupted{signal};
}

}  // namespace is6cab
