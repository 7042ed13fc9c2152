// The data files' part of the host's start-up.
#pragma once

namespace kalvex {

class Runtime;

// Registers save and load.
void registerDataFiles(Runtime& rt);

}  // namespace kalvex
