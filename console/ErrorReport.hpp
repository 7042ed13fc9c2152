// How the console reports what leaves a piece of work: an uncaught error, an internal failure
// or an interrupt, each as one line on standard error; an error inside functions is followed by
// the calls it left.
#pragma once

#include "refhost/interp/Interpreter.hpp"

#include <string>
#include <vector>

class HostUserError;

namespace kalvex::console {

// The calls an error left, one line each ("Error in sq (line 2)"), innermost first and at most
// ten; "" when the error did not happen inside a function.
std::string callStackLines(const std::vector<interp::ErrorFrame>& calls);

// "Error in FILE at line N: TEXT [IDENTIFIER]" or "Error: TEXT [IDENTIFIER]", on one line.
std::string errorLine(const HostUserError& e);

// Runs one piece of work and prints what ends it early. Returns false when it did not finish.
bool runGuarded(void (*work)(void*), void* context);

template <class F>
bool guarded(F&& work) {
    return runGuarded([](void* c) { (*static_cast<F*>(c))(); }, &work);
}

}  // namespace kalvex::console
