// The operations' part of the host's start-up.
#pragma once

namespace kalvex {

class Runtime;

// Registers the operations that can be called as functions (horzcat, vertcat, colon).
void registerOperations(Runtime& rt);

}  // namespace kalvex
