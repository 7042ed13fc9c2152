// Starting the reference host: every component registers its functions and fills the run-time's
// slots, in the order of the floors they live on. Programs that use the host (the console, the
// tests, the fuzz targets, the benchmarks, the examples) call initializeHost once before they
// run any code; nothing registers itself on first use.
#pragma once

namespace kalvex {

class Runtime;

// Registers every component of the reference host in the run-time, floor by floor.
void registerHostComponents(Runtime& rt);

// Registers every component in the process's run-time; later calls do nothing.
void initializeHost();

}  // namespace kalvex
