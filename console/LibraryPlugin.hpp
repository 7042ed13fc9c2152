// Loading libqxsavevars the way a host loads its plug-ins: open the shared object, look up its
// module initializer and call it. The plug-in takes every host function from this program.
#pragma once

#include <string>

namespace kalvex::console {

// Where the plug-in is looked for: $KALVEX_PLUGIN when set, otherwise libqxsavevars.so next to
// the program and then in ../lib/kalvex/ (the installed layout).
std::string libraryPluginPath();

// Loads the plug-in and runs its initializer. Returns "" on success, otherwise why it failed.
std::string loadLibraryPlugin();

}  // namespace kalvex::console
