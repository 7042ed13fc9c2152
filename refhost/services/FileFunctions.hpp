// The groups of host functions of refhost/services; registerServices calls each once.
#pragma once

namespace kalvex {
class Runtime;
}

namespace kalvex::services {

void registerPathFunctions(Runtime& rt);        // fileparts, fullfile, tempdir, pwd, cd
void registerFileSystemFunctions(Runtime& rt);  // dir, delete, exist, movefile
void registerSessionFunctions(Runtime& rt);     // clear, fschange, version

// The text that version() returns; the version is the project's (set by the build).
inline constexpr const char* kHostVersion = KALVEX_VERSION " (reference host)";

}  // namespace kalvex::services
