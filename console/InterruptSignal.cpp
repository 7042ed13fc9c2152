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
    // Interrupted system calls are restarted: a write to the terminal that Ctrl-C cuts short
    // would lose output. The prompt's reader waits in short steps and sees the request itself.
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
}

}  // namespace kalvex::console
