#include "run/interruption.h"

#include <csignal>

namespace teskcli {

namespace {

volatile std::sig_atomic_t gInterrupted = 0;

void OnInterrupt(int /*signal*/) { gInterrupted = 1; }

}  // namespace

void WatchInterruptions() {
    struct sigaction interrupt = {};
    interrupt.sa_handler = OnInterrupt;
    // A platform call waiting for a lock or a hook goes on waiting: the run
    // ends between calls, never halfway through one. The handler is reset
    // once it ran, so a second Ctrl-C ends the tool at once.
    interrupt.sa_flags = SA_RESTART | SA_RESETHAND;
    sigaction(SIGINT, &interrupt, nullptr);
}

bool Interrupted() { return gInterrupted != 0; }

}  // namespace teskcli
