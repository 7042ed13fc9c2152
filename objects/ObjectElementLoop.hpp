// The element loop the two object array writers share, the class-system one and the UDD one:
// each element is named, an element without a class is refused and passed over, a handle element
// goes through the reference steps, and the element is written one object level deeper.
//
// A cycle refuses the variable and ends the loop, in both object systems: the variable goes to
// the KVD-file whatever the later elements hold, and visiting them would only run class authors'
// methods (and their warnings) for code that is thrown away, and walk a cyclic graph again.
//
// Elements is the object system's view of the array: load(k) fetches element k and says whether
// it has a class; isEnumeration(), isHandle(), identity() and write(k) describe and write the
// loaded element; writeEnumeration() writes the whole array of an enumeration class.
#pragma once

#include "generator/ArrayShape.hpp"
#include "generator/ElementSubscript.hpp"
#include "generator/SaveVarsStream.hpp"
#include "host/vxarray.hpp"

#include <cassert>
#include <string>

namespace SaveVars {

template <class Elements>
void SaveVarsStream::writeObjectElements(const vxArray* objects, Elements& elements) {
    const vxSize n = vxGetNumberOfElements(objects);
    const bool row = shapeKindOf(objects) == ShapeKind::Row;
    const std::string savedName = context_.varName;
    const std::string savedDirectName = context_.directVarName;
    const std::string className = vxGetClassName(objects);
    [[maybe_unused]] const std::size_t pathLength = refOnPath_.size();

    for (vxSize k = 0; k < n; ++k) {
        const bool hasClass = elements.load(k);
        // The element's own names come first, so a refusal or a shared object met here is
        // reported under this element's path.
        const std::string suffix = k == 0 ? std::string() : elementSubscript(objects, k, row);
        context_.varName = savedName + suffix;
        context_.directVarName = savedDirectName + suffix;
        if (!hasClass) {
            setSaveToK_False(kUnsupportedClass);
            continue;
        }
        if (elements.isEnumeration()) {
            context_.varName = savedName;
            context_.directVarName = savedDirectName;
            elements.writeEnumeration();
            break;
        }
        const bool handle = elements.isHandle();
        bool setShared = false;
        if (handle && enterHandleElement(elements.identity(), className, setShared) != HandleElementStep::Write) break;
        increaseObjectLevel();
        elements.write(k);
        decreaseObjectLevel();
        if (handle) leaveHandleElement(setShared);
        // Each handle element leaves the path as it found it.
        assert(refOnPath_.size() == pathLength);
    }
    context_.varName = savedName;
    context_.directVarName = savedDirectName;
}

}  // namespace SaveVars
