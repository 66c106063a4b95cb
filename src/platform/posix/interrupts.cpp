#include "platform/interrupts.hpp"

#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace is6cab {
namespace {

std::atomic<int> noted{0};

extern "C" void note_interruption(int signal) {
    int none = 0;
    noted.compare_exchange_strong(none, signal);
}

}  // namespace

void catch_interruptions() {
    struct sigaction action {};
    action.sa_handler = note_interruption;
    sigemptyset(&action.sa_mask);
    // Calls the signal meets go on: the run stops at its own points.
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old {};
        // One that the shell ignores (a command started with nohup, or in the background
        // without job control) stays ignored.
        if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        ::sigaction(signal, &action, nullptr);
    }
}

int interruption() {
    return noted.load(std::memory_order_relaxed);
}

void end_as_interrupted(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);
}

}  // namespace is6cab
