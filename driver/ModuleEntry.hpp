// The library's module entry points, called by the host when it loads and unloads the library;
// declared in the library's public include folder.
#pragma once

#include "qxsavevars/ModuleEntry.hpp"
