// The default contents of one class level of an object: each public, saved property that the
// level itself defines is assigned from its current value; containers and objects are built
// in a temporary variable first.
#include "generator/SaveVarsBasics.hpp"
#include "generator/SaveVarsStream.hpp"
#include "host/classsystem.hpp"
#include "host/vxarray.hpp"
#include "generator/ElementSubscript.hpp"
#include "objects/PropertyTemporary.hpp"

namespace SaveVars {

void SaveVarsStream::writePropertyValue(const vxArray* value, const std::string& objectName, const std::string& name) {
    std::string temporary;
    if (needsPropertyTemporary(value)) {
        temporary = tempVarName(getNextTempVarIndex());
        tempVarEverUsed_ = true;
        context_.varName = temporary;
    } else {
        context_.varName = objectName + "." + name;
    }
    // A property value is always a new value: objects in it are constructed.
    const bool savedInstantiation = context_.instantiationNeeded;
    context_.instantiationNeeded = true;
    writeTheVar(value);
    context_.instantiationNeeded = savedInstantiation;
    if (!temporary.empty()) {
        StatementStream stmt;
        stmt.append(objectName).append(".").append(name).append(" = ").append(temporary).append(";");
        flushStatement(stmt, kcodeBuffer_);
    }
}

void SaveVarsStream::writeSelfContentsBySaveVars(const vxArray* objects, std::uint64_t index,
                                                 const kcos::COSClass* level) {
    const std::string objectName = context_.varName;
    const std::string objectDirectName = context_.directVarName;
    // The object's own save and load protocol cannot be expressed as code.
    if (level->findMethod("loadobj") || level->findMethod("saveobj")) setSaveToK_False(kLoadSaveObjDefined);

    for (const kcos::COSProperty* p : level->getOwnProperties()) {
        context_.varName = objectName;
        context_.directVarName = objectDirectName;
        if (p->isExcludedFromSave()) continue;
        const std::string name = p->getName();
        if (p->getGetAccess() != kcos::COS_ACCESS_PUBLIC || p->getSetAccess() != kcos::COS_ACCESS_PUBLIC) {
            // A script cannot assign the property.
            setSaveToK_False(kNonPublicProperty);
            continue;
        }
        context_.directVarName = objectDirectName + "." + name;
        if (!isValidName(name)) {
            setSaveToK_False(kInvalidName, name);
            continue;
        }
        vxArrayPtr value(vxGetPropertyShared(objects, index, name.c_str()));
        if (!value) {
            // Without the value the recreated object would silently keep its default.
            setSaveToK_False(kPropertyValueError,
                             catalogueText("SaveVarsStreamPropValueGetError",
                                           {name, objectDirectName, std::string("the host gave no value")}));
            continue;
        }
        writePropertyValue(value.get(), objectName, name);
    }
    context_.varName = objectName;
    context_.directVarName = objectDirectName;
}

}  // namespace SaveVars
