// The library's module entry points, called by the host when it loads and unloads the library.
#pragma once

extern "C" {
void KLInitialize_libqxsavevars();
void KLTerminate_libqxsavevars();
}
