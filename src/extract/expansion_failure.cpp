/*
 * Sorts the exception being handled by its type, by throwing it again inside a try block of its
 * own.
 */
#include "extract/expansion_failure.hpp"

#include <new>

#include "base/diagnostics.hpp"
#include "base/exit.hpp"
#include "platform/interrupts.hpp"

namespace is6cab {

void fatal_expansion_exception() {
    try {
        throw;
    } catch (const ProgramExit&) {
        throw;
    } catch (const Interrupted&) {
        // Passed on so that extraction can still remove the unfinished file.
        throw;
    } catch (const std::bad_alloc&) {
        fatal_memory();
    } catch (...) {
        fatal_decompression_exception();
    }
}

}  // namespace is6cab
