// Statements a class author's method writes through the stream for the object being written:
// one property assigned a new value (writeProperty), or the contents of a value written into an
// existing property (writePropertyContents), each checked against the class level whose
// contents are being written. A failed check refuses the variable; it raises nothing.
#include "api/ApiClasses.hpp"
#include "api/PropertyWriters.hpp"
#include "generator/SaveVarsBasics.hpp"
#include "generator/SaveVarsStream.hpp"
#include "host/classsystem.hpp"
#include "host/vxarray.hpp"
#include "generator/ElementSubscript.hpp"

#include <exception>

namespace SaveVars {

namespace {

bool isPublic(const kcos::COSProperty* p) {
    return p->getGetAccess() == kcos::COS_ACCESS_PUBLIC && p->getSetAccess() == kcos::COS_ACCESS_PUBLIC;
}

bool isHandleObject(const vxArray* value) {
    if (!kcos::omIsKCOS(value) || vxGetNumberOfElements(value) == 0) return false;
    const kcos::COSClass* cls = kcos::omGetObjectClass(kcos::omGetArrayElement(value, 0));
    return cls && cls->isHandle();
}

}  // namespace

// Returns the property when the check passes far enough for a statement to be written.
const kcos::COSProperty* SaveVarsStream::checkProperty(const std::string& name, const vxArray* value, bool contents) {
    const kcos::COSProperty* p = nullptr;
    if (context_.currentObjectKind == ObjectKind::ClassSystem && isValidName(name))
        if (const auto* level = static_cast<const kcos::COSClass*>(context_.currentContentsClass)) p = level->findProperty(name);
    if (!p) {
        setSaveToK_False(kCustomizationError,
                         catalogueText("SaveVarsPropertyNameError", {name, context_.currentObjectClassName, context_.directVarName}));
        return nullptr;
    }
    if (isPublic(p)) return p;
    // Writing into a property the script cannot assign works only through a handle that the
    // script can read: its own properties are then set through it.
    if (contents && isHandleObject(value) && p->getGetAccess() == kcos::COS_ACCESS_PUBLIC) return p;
    setSaveToK_False(kCustomizationError,
                     catalogueText("SaveVarsPropertyMembershipError", {name, context_.currentObjectClassName, context_.directVarName}));
    // The assignment is still written; the variable goes to the KVD-file anyway.
    return contents ? nullptr : p;
}

void SaveVarsStream::writePropertyStatement(const std::string& name, const vxArray* value, bool contents) {
    if (context_.currentObjectKind == ObjectKind::Udd ? !checkUddProperty(name, value, contents) : !checkProperty(name, value, contents))
        return;
    if (isTempVar(value)) {
        std::uint64_t index = 0;
        if (!acceptTempVar(value, index)) return;
        StatementStream stmt;
        stmt.append(context_.varName).append(".").append(name).append(" = ").append(tempVarName(index)).append(";");
        flushStatement(stmt, kcodeBuffer_);
        return;
    }
    const std::string savedName = context_.varName;
    const std::string savedDirectName = context_.directVarName;
    const bool savedInstantiation = context_.instantiationNeeded;
    context_.varName += "." + name;
    context_.directVarName += "." + name;
    context_.instantiationNeeded = !contents;
    writeTheVar(value);
    context_.instantiationNeeded = savedInstantiation;
    context_.varName = savedName;
    context_.directVarName = savedDirectName;
}

void SaveVarsStream::writeProperty(const std::string& name, const vxArray* value) {
    writePropertyStatement(name, value, false);
}

void SaveVarsStream::writePropertyContents(const std::string& name, const vxArray* value) {
    writePropertyStatement(name, value, true);
}

void SaveVarsStream::callSaveVarsWritePublicPropertyMethod(const std::string& operation,
                                                           const kcos::COSInterfacePtr& object,
                                                           const std::vector<std::string>& names) {
    const kcos::COSClass* cls = kcos::omGetObjectClass(object);
    if (!cls) return;
    vxArrayPtr wrapped(kcos::omCreateKCOSMatrix(1, 1, cls->getName()));
    if (!wrapped || !kcos::omSetArrayElement(wrapped.get(), 0, object)) return;
    kcos::COSClassContext context(cls->getName());
    for (const std::string& name : names) {
        try {
            vxArrayPtr value(vxGetPropertyShared(wrapped.get(), 0, name.c_str()));
            if (!value) {
                setSaveToK_False(kPropertyValueError,
                                 catalogueText("SaveVarsStreamPropValueGetError",
                                               {name, context_.directVarName, std::string("the host gave no value")}));
                continue;
            }
            if (operation == "writeProperty")
                writeProperty(name, value.get());
            else
                writePropertyContents(name, value.get());
        } catch (const std::exception& e) {
            // One property that fails is reported; the other names are still written.
            setSaveToK_False(kPropertyValueError,
                             catalogueText("SaveVarsStreamPropValueGetError", {name, context_.directVarName, std::string(e.what())}));
        }
    }
}

void writePropertyByVarStream(const vxArray* varStream, const kcos::COSInterfacePtr& object,
                              const std::vector<std::string>& names) {
    if (SaveVarsStream* gen = SaveVarsStream::getDataObject(varStream))
        gen->callSaveVarsWritePublicPropertyMethod("writeProperty", object, names);
}

void writePropertyContentsByVarStream(const vxArray* varStream, const kcos::COSInterfacePtr& object,
                                      const std::vector<std::string>& names) {
    if (SaveVarsStream* gen = SaveVarsStream::getDataObject(varStream))
        gen->callSaveVarsWritePublicPropertyMethod("writePropertyContents", object, names);
}

}  // namespace SaveVars
