// A host plug-in built against the installed package: it sees the public include folder and the
// host interface, gets C++20 from the package, and cannot reach the library's internals.
#include "host/vxarray.hpp"
#include "qxsavevars/ModuleEntry.hpp"

static_assert(__cplusplus >= 202002L, "the package asks for C++20");
#if __has_include("driver/SaveVarsExec.hpp") || __has_include("refhost/core/Array.hpp")
#error "the package exposes more than host/ and its public include folder"
#endif

extern "C" QXSAVEVARS_ENTRY_POINT void consumerInitialize() { KLInitialize_libqxsavevars(); }
