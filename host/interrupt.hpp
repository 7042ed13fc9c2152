// Optional host capability: stopping a running call at the user's request (Ctrl-C).
//
// Both functions are declared weak: a host that lets its user stop running code defines both,
// and the library's long calls then stop soon after the request; a host that defines neither
// (or only one of them) still loads the library, whose calls then run to their end. The
// library never calls one without checking that both are present (interruptRequested() and
// stopIfInterrupted() in generator/Interruption.hpp).
#pragma once

// Whether the user asked the running code to stop. Any thread may call it; it must be cheap
// (the library asks after every block of a few thousand elements) and may not raise.
[[gnu::weak]] bool inIsInterruptPending() noexcept;

// Raises the host's interrupt error, the one its own code raises when the user stops it, so
// that the call ends the way any interrupted code ends. Called only on the interpreter thread
// while inIsInterruptPending() is true; it does not return.
[[gnu::weak]] [[noreturn]] void inRaiseInterrupt();
