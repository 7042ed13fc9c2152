// The services' part of the host's start-up.
#pragma once

namespace kalvex {

class Runtime;

// Registers the file, path and session functions (fileparts, dir, delete, exist, clear, ...).
void registerServices(Runtime& rt);

}  // namespace kalvex
