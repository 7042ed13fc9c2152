// The interrupt request of the reference host (Ctrl-C at the console). A signal handler sets
// the request; the interpreter checks it before every statement and at every loop turn and
// then leaves the running code by throwing Interrupted, which no try/catch of the language
// catches. The request stays set until the console is back at its prompt, so code that
// swallows the exception (a host function called by name) is stopped at its next statement.
#pragma once

#include <atomic>

namespace kalvex {

// Thrown when running code is interrupted. Deliberately not a std::exception, so that handlers
// for host errors let it pass.
struct Interrupted {};

inline std::atomic<bool> interruptRequestFlag{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the interrupt request is set from a signal handler");

inline void requestInterrupt() noexcept { interruptRequestFlag.store(true, std::memory_order_relaxed); }
inline void clearInterrupt() noexcept { interruptRequestFlag.store(false, std::memory_order_relaxed); }
inline bool interruptRequested() noexcept { return interruptRequestFlag.load(std::memory_order_relaxed); }

// The check the interpreter makes; cheap enough for every statement.
inline void throwIfInterrupted() {
    if (interruptRequested()) [[unlikely]]
        throw Interrupted{};
}

}  // namespace kalvex
