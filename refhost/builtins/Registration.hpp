// The built-in functions' part of the host's start-up.
#pragma once

namespace kalvex {

class Runtime;

// Registers the language's built-in functions and fills the run-time's display slot.
void registerBuiltins(Runtime& rt);

}  // namespace kalvex
