// The module entry points: registration of saveVariablesToScript, the library's classes and its
// two feature switches, once per process.
#include "driver/ModuleEntry.hpp"

#include "api/ApiClasses.hpp"
#include "driver/SaveVarsMethodInfo.hpp"
#include "host/classsystem.hpp"
#include "host/services.hpp"
#include "objects/ValueWriters.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>

namespace SaveVars {

namespace {

// The classes of the class-author API: VarStream, TempVar and Serializable.
void registerHostClasses(kcos::Namespace* internal) { registerApiClasses(internal); }

// A name that is already registered is skipped, so defaultValue takes effect only for the first
// registration.
void registerFeature(const char* name, int defaultValue) {
    if (!svIsFeatureRegistered(name)) svRegisterFeature(name, defaultValue);
}

void registerModule() {
    registerValueWriters();
    kcos::Namespace* kalvex = kcos::omGetNamespace("kalvex");
    kcos::Namespace* io = kcos::omGetInnerNamespace(kalvex, "io");
    // The two nested lookups lead to kalvex.io.savevars.internal, which receives the API classes;
    // the function itself goes two levels higher, into kalvex.io.
    kcos::Namespace* internal = kcos::omGetInnerNamespace(kcos::omGetInnerNamespace(io, "savevars"), "internal");
    registerHostClasses(internal);

    kcos::omAddStaticFunction(io, std::make_unique<SaveVarsMethodInfo>());

    registerFeature("WriteUnicodeToKVDFile", 0);
    registerFeature("WriteStringsAsChars", 1);
}

}  // namespace

}  // namespace SaveVars

extern "C" {

void KLInitialize_libqxsavevars() {
    // In this mode registration runs on each call, without the once flag, and an exception from it
    // passes on to the caller.
    if (kcos::omGetKcosUsingUSM()) {
        SaveVars::registerModule();
        return;
    }
    static std::once_flag once;
    try {
        // Concurrent callers wait here until the first has finished registering. A throw would
        // leave the flag unset, but both handlers end the process, so no retry follows.
        std::call_once(once, SaveVars::registerModule);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "libqxsavevars: module initialisation failed: %s\n", e.what());
        std::abort();
    } catch (...) {
        std::fprintf(stderr, "libqxsavevars: module initialisation failed\n");
        std::abort();
    }
}

// Registrations are not undone here.
void KLTerminate_libqxsavevars() {}

}  // extern "C"
