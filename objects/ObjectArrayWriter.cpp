// Arrays of class-system objects, element by element: each element is named, handle elements
// go through the reference records (cycles are refused, shared objects recorded), and the
// object writer writes it. An enumeration array is written as one member per element.
#include "generator/ArrayShape.hpp"
#include "generator/SaveVarsStream.hpp"
#include "host/classsystem.hpp"
#include "host/vxarray.hpp"
#include "generator/ElementSubscript.hpp"

#include <algorithm>
#include <memory>

namespace SaveVars {

void SaveVarsStream::processKCOSObjectArray(const vxArray* objects) {
    const vxSize n = vxGetNumberOfElements(objects);
    const bool row = shapeKindOf(objects) == ShapeKind::Row;
    const std::string savedName = context_.varName;
    const std::string savedDirectName = context_.directVarName;
    const std::string className = vxGetClassName(objects);

    for (vxSize i = 0; i < n; ++i) {
        kcos::COSInterfacePtr element = kcos::omGetArrayElement(objects, i);
        const kcos::COSClass* cls = kcos::omGetObjectClass(element);
        // The element's own names come first, so a refusal or a shared object met here is
        // reported under this element's path.
        const std::string suffix = i == 0 ? std::string() : elementSubscript(objects, i, row);
        context_.varName = savedName + suffix;
        context_.directVarName = savedDirectName + suffix;
        if (!cls) {
            setSaveToK_False(kUnsupportedClass);
            continue;
        }
        if (cls->isEnumeration()) {
            context_.varName = savedName;
            context_.directVarName = savedDirectName;
            processEnumKCOSObjectArrayByDefault(objects, element);
            break;
        }
        const bool handle = cls->isHandle();
        bool setShared = false;
        if (handle) {
            const HandleElementStep step = enterHandleElement(ObjectIdentity(element), className, setShared);
            if (step == HandleElementStep::TooManyWrittenAgain) break;
            if (step == HandleElementStep::Cycle) break;
        }
        increaseObjectLevel();
        processOneKCOSObject(objects, i, element);
        decreaseObjectLevel();
        if (handle) leaveHandleElement(setShared);
    }
    context_.varName = savedName;
    context_.directVarName = savedDirectName;
}

void SaveVarsStream::processEnumKCOSObjectArrayByDefault(const vxArray* objects, const kcos::COSInterfacePtr& element) {
    const kcos::COSClass* cls = kcos::omGetObjectClass(element);
    vxArrayPtr underlying(kcos::omGetUnderlyingArray(objects));
    const std::string className = vxGetClassName(objects);
    if (!cls || !underlying) {
        setSaveToK_False(kUnsupportedClass);
        return;
    }
    if (!isValidQualifiedName(className)) {
        setSaveToK_False(kInvalidName, className);
        return;
    }
    const vxSize n = vxGetNumberOfElements(underlying.get());
    const bool row = shapeKindOf(underlying.get()) == ShapeKind::Row;
    const std::vector<std::string> declared = cls->getEnumerationMemberNames();
    // The first element goes to the bare name, so running the script where the variable already
    // holds something else cannot leave stale elements behind.
    StatementStream stmt;
    for (vxSize k = 0; k < n; ++k) {
        const std::string member = cls->getEnumerationMemberName(objects, k);
        if (std::find(declared.begin(), declared.end(), member) == declared.end()) {
            setSaveToK_False(kUnsupportedClass);
            return;
        }
        if (!isValidName(member)) {
            setSaveToK_False(kInvalidName, member);
            return;
        }
        stmt.append(context_.varName);
        if (k > 0) stmt.append(elementSubscript(underlying.get(), k, row));
        stmt.append(" = ").append(className).append(".").append(member).append(";");
        flushStatement(stmt, kcodeBuffer_);
    }
}

}  // namespace SaveVars
