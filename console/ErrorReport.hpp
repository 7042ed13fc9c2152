// How the console reports what leaves a piece of work: an uncaught error, an internal failure
// or an interrupt, each as one line on standard error; an error inside functions is followed by
// the calls it left.
#pragma once

#include "refhost/interp/Interpreter.hpp"

#include <string>
#include <string_view>
#include <vector>

class HostUserError;

namespace kalvex::console {

// The calls an error left, one line each ("Error in sq (line 2)"), innermost first and at most
// ten; "" when the error did not happen inside a function.
std::string callStackLines(const std::vector<interp::ErrorFrame>& calls);

// The text with every control character but line feed and tab shown as \xNN (U+0080 to U+009F
// as \u00NN), so that a message built from a file's or a user's text cannot send control
// sequences to the terminal.
std::string terminalSafe(std::string_view text);

// "Error in FILE at line N: TEXT [IDENTIFIER]" or "Error: TEXT [IDENTIFIER]", on one line, safe
// for the terminal.
std::string errorLine(const HostUserError& e);

// Runs one piece of work and prints what ends it early. Returns false when it did not finish.
bool runGuarded(void (*work)(void*), void* context);

template <class F>
bool guarded(F&& work) {
    return runGuarded([](void* c) { (*static_cast<F*>(c))(); }, &work);
}

}  // namespace kalvex::console
