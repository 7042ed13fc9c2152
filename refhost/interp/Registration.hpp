// The interpreter's part of the host's start-up.
#pragma once

namespace kalvex {

class Runtime;

// Installs the interpreter's hooks in the run-time (evaluate, evaluateExpression,
// callUserFunction, makeFunctionHandle, callHandle, forgetFile) and registers its functions.
void registerInterpreter(Runtime& rt);

}  // namespace kalvex
