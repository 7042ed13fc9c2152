// Arrays of UDD objects, element by element: each element is named, handle elements go through
// the reference records (a cycle refuses the variable and the element is skipped, later ones
// are still visited; shared objects are recorded), and the UDD object writer writes it.
#include "generator/ArrayShape.hpp"
#include "generator/SaveVarsStream.hpp"
#include "host/udd.hpp"
#include "host/vxarray.hpp"
#include "objects/ElementSubscript.hpp"

namespace SaveVars {

void SaveVarsStream::processUDDObjectArray(const vxArray* objects) {
    const vxSize n = vxGetNumberOfElements(objects);
    if (n == 0) {
        setSaveToK_False(kUnsupportedClass);
        return;
    }
    const bool row = shapeKindOf(objects) == ShapeKind::Row;
    const std::string savedName = varName_;
    const std::string savedDirectName = directVarName_;
    const std::string className = vxGetClassName(objects);

    for (vxSize k = 0; k < n; ++k) {
        udd::UDInterfacePtr element = udd::udiGetArrayElement(objects, k);
        // The element's own names come first, so a refusal or a shared object met here is
        // reported under this element's path.
        const std::string suffix = k == 0 ? std::string() : elementSubscript(objects, k, row);
        varName_ = savedName + suffix;
        directVarName_ = savedDirectName + suffix;
        udd::UDClass* cls = element ? udd::udiGetDatabaseClass(element) : nullptr;
        if (!cls) {
            setSaveToK_False(kUnsupportedClass);
            continue;
        }
        const bool handle = cls->isHandle();
        bool setShared = false;
        if (handle) {
            const ObjectIdentity id(element);
            std::size_t index = 0;
            if (checknRegisterReferenceAlongPath(id, index)) {
                setSaveToK_False(kCyclicReference);
                continue;
            }
            if (findExistingReference(id, className, index)) {
                // Each object written again makes the script longer; past the object limit the
                // variable goes to the KVD-file, which keeps the sharing exactly.
                if (++objectsWrittenAgain_ > cutOffSizes_.maxObjectElems) {
                    setSaveToK_False(kTooManyElements);
                    removeLastReferenceAlongPath(index);
                    break;
                }
                if (!writingSharedReference_) {
                    refTable_[index].varNames.push_back(directVarName_);
                    refTable_[index].variableSerials.push_back(variableSerial_);
                    refTable_[index].inCode.push_back(false);
                    writingSharedReference_ = true;
                    setShared = true;
                }
            }
        }
        increaseObjectLevel();
        processOneUDDObject(element);
        decreaseObjectLevel();
        if (handle) {
            std::size_t index = 0;
            removeLastReferenceAlongPath(index);
            if (setShared) writingSharedReference_ = false;
        }
    }
    varName_ = savedName;
    directVarName_ = savedDirectName;
}

}  // namespace SaveVars
