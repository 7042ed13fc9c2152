// A host plug-in made of libqxsavevars alone, built against the installed package. The library
// brings the module initializer and the registered function; this file checks what the package
// gives a consumer: C++20, the public header and the host interface under qxsavevars/, and
// nothing of the library's internals or of a generic host/ folder.
#include "qxsavevars/ModuleEntry.hpp"
#include "qxsavevars/host/numberformat.hpp"
#include "qxsavevars/host/vxarray.hpp"

static_assert(__cplusplus >= 202002L, "the package asks for C++20");
#if __has_include("host/vxarray.hpp") || __has_include("driver/SaveVarsExec.hpp") || \
    __has_include("refhost/core/Array.hpp")
#error "the package exposes more than its own include folder"
#endif
