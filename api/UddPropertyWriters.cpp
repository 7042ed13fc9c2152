// The class-author API on UDD objects: the checks of writeProperty, writePropertyContents and
// writeMethodCall against the UDD class whose contents are being written, and the UDD form of
// writing a list of an object's properties (read with the host's internal client).
#include "api/UddPropertyWriters.hpp"
#include "api/UddPropertyValue.hpp"
#include "generator/SaveVarsBasics.hpp"
#include "generator/SaveVarsStream.hpp"
#include "host/udd.hpp"
#include "host/vxarray.hpp"
#include "generator/ElementSubscript.hpp"

namespace SaveVars {

namespace {

const udd::UDPropInfo* findUddProperty(const udd::UDClass* cls, const std::string& name) {
    if (!cls) return nullptr;
    for (const udd::UDPropInfo* p = cls->getFirstProperty(); p; p = cls->getNextProperty(p))
        if (udd::udpiGetName(p) == name) return p;
    return nullptr;
}

bool isUddHandleObject(const vxArray* value) {
    if (!value || vxGetClassID(value) != vxOPAQUE_CLASS || vxGetNumberOfElements(value) == 0) return false;
    const udd::UDClass* cls = udd::udiGetDatabaseClass(udd::udiGetArrayElement(value, 0));
    return cls && cls->isHandle();
}

}  // namespace

bool SaveVarsStream::checkUddProperty(const std::string& name, const vxArray* value, bool contents) {
    const auto* level = static_cast<const udd::UDClass*>(context_.currentContentsClass);
    const udd::UDPropInfo* p = isValidName(name) ? findUddProperty(level, name) : nullptr;
    if (!p) {
        setSaveToK_False(kCustomizationError,
                         catalogueText("SaveVarsPropertyNameError", {name, context_.currentObjectClassName, context_.directVarName}));
        return false;
    }
    if (p->isPublicGet() && p->isPublicSet()) return true;
    // Writing into a property the script cannot assign works only through a handle that the
    // script can read: its own properties are then set through it.
    if (contents && isUddHandleObject(value) && p->isPublicGet()) return true;
    setSaveToK_False(kCustomizationError,
                     catalogueText("SaveVarsPropertyMembershipError", {name, context_.currentObjectClassName, context_.directVarName}));
    // The assignment is still written; the variable goes to the KVD-file anyway.
    return !contents;
}

bool SaveVarsStream::checkUddMethod(const std::string& name) {
    const auto* level = static_cast<const udd::UDClass*>(context_.currentContentsClass);
    const udd::UDMethod* m = level && isValidName(name) ? level->getAnyMethod(name) : nullptr;
    if (!m) {
        setSaveToK_False(kCustomizationError,
                         catalogueText("SaveVarsMethodNameError", {name, context_.currentObjectClassName, context_.directVarName}));
        return false;
    }
    if (m->getAccess() != 0) {
        setSaveToK_False(kCustomizationError,
                         catalogueText("SaveVarsMethodMembershipError", {name, context_.currentObjectClassName, context_.directVarName}));
        return false;
    }
    return true;
}

void SaveVarsStream::callSaveVarsWritePublicPropertyMethod(const std::string& operation,
                                                           const udd::UDInterfacePtr& object,
                                                           const std::vector<std::string>& names) {
    const udd::UDClass* cls = udd::udiGetDatabaseClass(object);
    if (!cls) {
        setSaveToK_False(kUnsupportedClass);
        return;
    }
    for (const std::string& name : names) {
        const udd::UDPropInfo* p = findUddProperty(cls, name);
        if (!p) {
            // Skipping the name would drop a value the caller asked to have written.
            setSaveToK_False(kCustomizationError,
                             catalogueText("SaveVarsPropertyNameError", {name, cls->getName(), context_.directVarName}));
            continue;
        }
        UddPropertyValue value(*this, object, p, name, context_.directVarName);
        if (!value.get()) continue;
        value.releaseUddValue();
        if (operation == "writeProperty")
            writeProperty(name, value.get());
        else
            writePropertyContents(name, value.get());
    }
}

void writePropertyByVarStream(const vxArray* varStream, const udd::UDInterfacePtr& object,
                              const std::vector<std::string>& names) {
    if (SaveVarsStream* gen = SaveVarsStream::getDataObject(varStream))
        gen->callSaveVarsWritePublicPropertyMethod("writeProperty", object, names);
}

void writePropertyContentsByVarStream(const vxArray* varStream, const udd::UDInterfacePtr& object,
                                      const std::vector<std::string>& names) {
    if (SaveVarsStream* gen = SaveVarsStream::getDataObject(varStream))
        gen->callSaveVarsWritePublicPropertyMethod("writePropertyContents", object, names);
}

}  // namespace SaveVars
