// Stopping a running call at the user's request (Ctrl-C): an optional host capability
// (host/optional.hpp). A host that lets its user stop running code offers both operations, and
// the library's long calls then stop soon after the request, leaving the files they write as
// they were. In a host that offers neither (or only one of them), the library still loads and
// its calls run to their end.
#pragma once

#include "host/optional.hpp"

// Whether the user asked the running code to stop. Cheap (the library asks for every value it
// writes), callable from the interpreter thread at any time, and never raises.
KALVEX_HOST_OPTIONAL bool inIsInterruptPending() noexcept;

// Raises the host's interrupt error, the one the host's own code raises when the user stops it,
// so that the call ends as any interrupted code ends. Called only on the interpreter thread
// while inIsInterruptPending() is true; it does not return.
[[noreturn]] KALVEX_HOST_OPTIONAL void inRaiseInterrupt();
