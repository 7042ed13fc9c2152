// The default contents of one property group of a UDD object: each property, read with the
// host's internal client and converted by its data type, is assigned from its value;
// containers and objects are built in a temporary variable first.
#include "api/UddPropertyValue.hpp"
#include "generator/SaveVarsBasics.hpp"
#include "generator/SaveVarsStream.hpp"
#include "host/classsystem.hpp"
#include "host/udd.hpp"
#include "host/vxarray.hpp"
#include "generator/ElementSubscript.hpp"
#include "objects/UDPropListForClass.hpp"

namespace SaveVars {

void SaveVarsStream::writeSelfContentsBySaveVars(const udd::UDInterfacePtr& object,
                                                 const SaveVarsTypeForVarStream::UDPropListForClass& group) {
    const std::string objectName = context_.varName;
    const std::string objectDirectName = context_.directVarName;
    // The object's own save and load protocol cannot be expressed as code.
    if (group.udClass && (group.udClass->findOwnMethod("loadobj") || group.udClass->findOwnMethod("saveobj")))
        setSaveToK_False(kLoadSaveObjDefined);

    for (const udd::UDPropInfo* p : group.properties) {
        const std::string name = udd::udpiGetName(p);
        context_.varName = objectName;
        context_.directVarName = objectDirectName;
        if (!p->isPublicGet()) {
            setSaveToK_False(kNonPublicProperty);
            continue;
        }
        // A script cannot assign it; the statement is still written with the refused variable.
        if (!p->isPublicSet()) setSaveToK_False(kNonPublicProperty);
        if (!isValidName(name)) {
            setSaveToK_False(kInvalidName, name);
            continue;
        }
        UddPropertyValue value(*this, object, p, name, objectDirectName);
        if (!value.get()) continue;
        context_.directVarName = objectDirectName + "." + name;
        // The value read from the object is kept until its statements are written.
        writePropertyValue(value.get(), objectName, name);
    }
    context_.varName = objectName;
    context_.directVarName = objectDirectName;
}

}  // namespace SaveVars
