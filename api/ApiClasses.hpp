// The library's classes in the host class system (kalvex.io.savevars.internal): VarStream, the
// stream a class author's customisation method writes through; TempVar, the name of a
// temporary variable of the script; Serializable, the class a class author derives from.
#pragma once

#include "host/classsystem.hpp"

#include <cstdint>
#include <memory>
#include <string>

struct vxArray;

namespace SaveVars {

class SaveVarsStream;

enum class ApiClass { VarStream, TempVar, Serializable };

inline constexpr const char* kApiNamespace = "kalvex.io.savevars.internal";
// The text that makes the VarStream constructor give a stream of its own, for tests.
inline constexpr const char* kDetachedStreamText = "BuildDetachedWriterHandleByHarnessRequestPlus";

const char* apiShortName(ApiClass c);
// The full name recorded at registration (the fixed text before).
std::string apiFullName(ApiClass c);
// The host's name of the class: the registered class's name, else the interned full name.
std::string apiInternedName(ApiClass c);
// The registered class; null before registration.
kcos::COSClass* apiRegisteredClass(ApiClass c);

// Registers the three classes in the namespace (run once by the module initializer).
void registerApiClasses(kcos::Namespace* internal);

// ---- instance data ----
// What a TempVar object holds: the index of the temporary variable it names, and which
// generator made it for which variable.
struct SaveVarsTemp {
    std::uint64_t tempVarIndex = 0;
    const SaveVarsStream* maker = nullptr;
    std::uint64_t variableSerial = 0;
};

// A new 1x1 VarStream array bound to the generator; null when the class is not registered.
// The caller owns the array.
vxArray* createVarStream(const std::shared_ptr<SaveVarsStream>& generator);
// The generator bound to a VarStream array; null when there is none.
std::shared_ptr<SaveVarsStream> boundGenerator(const vxArray* varStream);
// Takes the generator away from a VarStream: its methods then raise an error.
void detachVarStream(const vxArray* varStream);
// A new 1x1 TempVar array; null when the class is not registered. The caller owns it.
vxArray* createTempVar(const SaveVarsTemp& data);
// True when the value is a TempVar array (the exact class name).
bool isTempVar(const vxArray* value);

}  // namespace SaveVars
