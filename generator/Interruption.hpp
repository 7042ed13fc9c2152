// Ctrl-C during a call: the library asks the host whether the user wants the call to stop,
// through the optional capability of host/interrupt.hpp. With a host that offers none, nothing
// ever stops a call.
#pragma once

#include "host/interrupt.hpp"

namespace SaveVars {

// Whether the host offers the capability and the user asked the call to stop.
inline bool interruptRequested() noexcept {
    return &inIsInterruptPending != nullptr && &inRaiseInterrupt != nullptr && inIsInterruptPending();
}

// Raises the host's interrupt error when the user asked the call to stop. Called between
// variables, for every value and every block of elements, and before the commit; never after
// the point from which the commit must finish.
inline void stopIfInterrupted() {
    if (interruptRequested()) [[unlikely]]
        inRaiseInterrupt();
}

}  // namespace SaveVars
