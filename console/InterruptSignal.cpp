// The SIGINT handler of the interactive console: it only sets the host's interrupt request.
#include "console/InterruptSignal.hpp"

#include "refhost/core/Interrupt.hpp"

#include <csignal>

namespace kalvex::console {

namespace {

extern "C" void onInterrupt(int) { requestInterrupt(); }

}  // namespace

void catchInterrupts() {
    struct sigaction sa {};
    sa.sa_handler = onInterrupt;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    sigaction(SIGINT, &sa, nullptr);
}

}  // namespace kalvex::console
