#include "platform/interrupts.hpp"

#include <windows.h>

#include <atomic>
#include <csignal>

namespace is6cab {
namespace {

std::atomic<int> noted{0};

// The console's events as the C runtime's signal numbers: Ctrl-C SIGINT, Ctrl-Break SIGBREAK,
// closing the console SIGTERM.
BOOL WINAPI note_interruption(DWORD event) {
    int signal = 0;
    switch (event) {
        case CTRL_C_EVENT:
            signal = SIGINT;
            break;
        case CTRL_BREAK_EVENT:
            signal = SIGBREAK;
            break;
        case CTRL_CLOSE_EVENT:
            signal = SIGTERM;
            break;
        default:
            return FALSE;
    }
    int none = 0;
    noted.compare_exchange_strong(none, signal);
    // Closing the console ends the process once this returns: the run is given the time the
    // system allows to clean up, and ends the process itself.
    if (event == CTRL_CLOSE_EVENT) ::Sleep(INFINITE);
    return TRUE;
}

}  // namespace

void catch_interruptions() {
    ::SetConsoleCtrlHandler(note_interruption, TRUE);
}

int interruption() {
    return noted.load(std::memory_order_relaxed);
}

void end_as_interrupted(int signal) {
    // What a console program stopped by Ctrl-C ends with.
    ::ExitProcess(signal == SIGINT || signal == SIGBREAK ? STATUS_CONTROL_C_EXIT
                                                         : static_cast<UINT>(128 + signal));
}

}  // namespace is6cab
