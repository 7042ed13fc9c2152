// The TempVar class: objects exist only as results of VarStream.writeToTempVar, each holding
// the index of the temporary variable it names.
#include "api/TempVarClass.hpp"

#include "api/ApiClasses.hpp"
#include "generator/SaveVarsStream.hpp"
#include "host/vxarray.hpp"

namespace SaveVars {

// Makes TempVar objects as 1x1 host arrays carrying a SaveVarsTemp as instance data, and reads
// that data back after checking the class. The definition forbids construction, leaving
// createTempVar as the way to make one with data here.
kcos::COSClassDefinition SaveVarsTempCI::definition(const std::string& fullName) const {
    kcos::COSClassDefinition def;
    def.name = fullName;
    def.handle = isHandle();
    def.constructible = false;
    return def;
}

vxArray* createTempVar(const SaveVarsTemp& data) {
    const std::string name = apiInternedName(ApiClass::TempVar);
    if (!kcos::COSClass::getClass(name)) return nullptr;
    vxArrayPtr made(kcos::omCreateKCOSMatrix(1, 1, name));
    if (!made) return nullptr;
    // The element gets its own copy, so the caller's struct need not outlive this call.
    kcos::omSetInstanceData(kcos::omGetArrayElement(made.get(), 0), std::make_shared<SaveVarsTemp>(data));
    return made.release();
}

// An empty TempVar array also passes, so element access needs its own count check.
bool isTempVar(const vxArray* value) {
    return value && kcos::omIsKCOS(value) && apiFullName(ApiClass::TempVar) == vxGetClassName(value);
}

const SaveVarsTemp* SaveVarsStream::getTempVarDataObject(const vxArray* tempVar) {
    if (!isTempVar(tempVar) || vxGetNumberOfElements(tempVar) < 1) return nullptr;
    // The pointer is borrowed from the first element's instance data, and is null if none was
    // attached.
    return static_cast<const SaveVarsTemp*>(kcos::omGetInstanceData(kcos::omGetArrayElement(tempVar, 0)).get());
}

}  // namespace SaveVars
