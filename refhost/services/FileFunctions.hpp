// The groups of host functions of refhost/services; registerServices calls each once.
#pragma once

namespace kalvex {
class Runtime;
}

namespace kalvex::services {

void registerPathFunctions(Runtime& rt);        // fileparts, fullfile, tempdir, pwd, cd
void registerFileSystemFunctions(Runtime& rt);  // dir, delete, exist, movefile
void registerSessionFunctions(Runtime& rt);     // clear, fschange, version

// The text that version() returns.
inline constexpr const char* kHostVersion = "1.0.0 (reference host)";

}  // namespace kalvex::services
