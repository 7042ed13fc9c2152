// Arrays of UDD objects, element by element: each element is named, handle elements go through
// the reference records (a cycle refuses the variable and the element is skipped, later ones
// are still visited; shared objects are recorded), and the UDD object writer writes it.
#include "generator/ArrayShape.hpp"
#include "generator/SaveVarsStream.hpp"
#include "host/udd.hpp"
#include "host/vxarray.hpp"
#include "generator/ElementSubscript.hpp"

namespace SaveVars {

void SaveVarsStream::processUDDObjectArray(const vxArray* objects) {
    const vxSize n = vxGetNumberOfElements(objects);
    if (n == 0) {
        setSaveToK_False(kUnsupportedClass);
        return;
    }
    const bool row = shapeKindOf(objects) == ShapeKind::Row;
    const std::string savedName = context_.varName;
    const std::string savedDirectName = context_.directVarName;
    const std::string className = vxGetClassName(objects);

    for (vxSize k = 0; k < n; ++k) {
        udd::UDInterfacePtr element = udd::udiGetArrayElement(objects, k);
        // The element's own names come first, so a refusal or a shared object met here is
        // reported under this element's path.
        const std::string suffix = k == 0 ? std::string() : elementSubscript(objects, k, row);
        context_.varName = savedName + suffix;
        context_.directVarName = savedDirectName + suffix;
        udd::UDClass* cls = element ? udd::udiGetDatabaseClass(element) : nullptr;
        if (!cls) {
            setSaveToK_False(kUnsupportedClass);
            continue;
        }
        const bool handle = cls->isHandle();
        bool setShared = false;
        if (handle) {
            const HandleElementStep step = enterHandleElement(ObjectIdentity(element), className, setShared);
            if (step == HandleElementStep::TooManyWrittenAgain) break;
            if (step == HandleElementStep::Cycle) continue;
        }
        increaseObjectLevel();
        processOneUDDObject(element);
        decreaseObjectLevel();
        if (handle) leaveHandleElement(setShared);
    }
    context_.varName = savedName;
    context_.directVarName = savedDirectName;
}

}  // namespace SaveVars
