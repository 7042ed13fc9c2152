// The public interface of libqxsavevars: the module entry points a host calls when it loads and
// unloads the library. KLInitialize_libqxsavevars registers the function
// kalvex.io.saveVariablesToScript, the library's classes and its feature switches with the host.
// The library is built with hidden visibility; these entry points stay visible (the plug-in
// exports only the initializer).
#pragma once

#define QXSAVEVARS_ENTRY_POINT __attribute__((visibility("default")))

extern "C" {
QXSAVEVARS_ENTRY_POINT void KLInitialize_libqxsavevars();
QXSAVEVARS_ENTRY_POINT void KLTerminate_libqxsavevars();
}
