// Ctrl-C during a call: the library asks the host whether the user wants the call to stop,
// through the optional capability of host/interrupt.hpp. With a host that does not offer it,
// nothing stops a call.
#pragma once

#include "host/interrupt.hpp"

namespace SaveVars {

// Whether the host offers the capability and the user asked the call to stop.
inline bool interruptRequested() noexcept {
    return hostOffers(inIsInterruptPending) && hostOffers(inRaiseInterrupt) && inIsInterruptPending();
}

// Raises the host's interrupt error when the user asked the call to stop. Asked for every value
// written, between variables, every few thousand lines copied, while waiting for the lock and
// before the commit; never once the commit has begun to replace files, which then runs to its
// end.
inline void stopIfInterrupted() {
    if (interruptRequested()) [[unlikely]]
        inRaiseInterrupt();
}

}  // namespace SaveVars
