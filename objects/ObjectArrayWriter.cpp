// Arrays of class-system objects, element by element through the element loop both object
// systems share (objects/ObjectElementLoop.hpp), each element by the object writer. An
// enumeration array is written as one member per element.
#include "generator/ArrayShape.hpp"
#include "generator/ElementSubscript.hpp"
#include "generator/SaveVarsStream.hpp"
#include "host/classsystem.hpp"
#include "host/vxarray.hpp"
#include "objects/ObjectElementLoop.hpp"

#include <algorithm>
#include <memory>

namespace SaveVars {

namespace {

// The class-system view of an object array for the element loop.
class ClassSystemElements {
public:
    ClassSystemElements(SaveVarsStream& gen, const vxArray* objects) : gen_(gen), objects_(objects) {}
    bool load(vxSize k) {
        element_ = kcos::omGetArrayElement(objects_, k);
        cls_ = kcos::omGetObjectClass(element_);
        return cls_ != nullptr;
    }
    bool isEnumeration() const { return cls_->isEnumeration(); }
    bool isHandle() const { return cls_->isHandle(); }
    SaveVarsStream::ObjectIdentity identity() const { return SaveVarsStream::ObjectIdentity(element_); }
    void write(vxSize k) { gen_.processOneKCOSObject(objects_, k, element_); }
    void writeEnumeration() { gen_.processEnumKCOSObjectArrayByDefault(objects_, element_); }

private:
    SaveVarsStream& gen_;
    const vxArray* objects_;
    kcos::COSInterfacePtr element_;
    const kcos::COSClass* cls_ = nullptr;
};

}  // namespace

void SaveVarsStream::processKCOSObjectArray(const vxArray* objects) {
    ClassSystemElements elements(*this, objects);
    writeObjectElements(objects, elements);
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
