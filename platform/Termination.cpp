/*
 * Records SIGTERM and SIGINT in a flag the run polls; the handler only sets that sig_atomic_t and
 * does nothing else.
 */
#include "platform/Termination.h"

#include <csignal>

namespace platform {

namespace {

volatile std::sig_atomic_t g_terminationRequested = 0;

extern "C" void OnTermination(int) { g_terminationRequested = 1; }

}  // namespace

void CatchTermination() {
    struct sigaction action {};
    action.sa_handler = OnTermination;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

bool TerminationRequested() { return g_terminationRequested != 0; }

}  // namespace platform
