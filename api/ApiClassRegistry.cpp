// What the library keeps about its three classes: their names, each guarded by a mutex of its
// own, and the host class each was registered as.
#include "api/ApiClassRegistry.hpp"

#include <atomic>
#include <mutex>

namespace SaveVars {

namespace {

struct ClassState {
    const char* shortName;
    std::mutex mutex;
    std::string fullName;  // guarded by mutex
    std::atomic<kcos::COSClass*> registered{nullptr};
};

ClassState& state(ApiClass c) {
    static ClassState states[3] = {
        {"VarStream", {}, "kalvex.io.savevars.internal.VarStream", {}},
        {"TempVar", {}, "kalvex.io.savevars.internal.TempVar", {}},
        {"Serializable", {}, "kalvex.io.savevars.internal.Serializable", {}},
    };
    return states[static_cast<int>(c)];
}

}  // namespace

const char* apiShortName(ApiClass c) { return state(c).shortName; }

std::string apiFullName(ApiClass c) {
    ClassState& s = state(c);
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.fullName;
}

void setApiFullName(ApiClass c, std::string name) {
    ClassState& s = state(c);
    std::lock_guard<std::mutex> lock(s.mutex);
    s.fullName = std::move(name);
}

void recordApiClass(ApiClass c, kcos::COSClass* cls) { state(c).registered.store(cls); }

kcos::COSClass* apiRegisteredClass(ApiClass c) { return state(c).registered.load(); }

std::string apiInternedName(ApiClass c) {
    if (kcos::COSClass* cls = apiRegisteredClass(c)) return cls->getName();
    const std::string full = apiFullName(c);
    return full.empty() ? std::string() : kcos::makeInterned(full);
}

}  // namespace SaveVars
