// Arrays of UDD objects, element by element through the element loop both object systems share
// (objects/ObjectElementLoop.hpp), each element by the UDD object writer.
#include "generator/SaveVarsStream.hpp"
#include "host/udd.hpp"
#include "host/vxarray.hpp"
#include "objects/ObjectElementLoop.hpp"

namespace SaveVars {

namespace {

// The UDD view of an object array for the element loop; UDD has no enumerations.
class UddElements {
public:
    UddElements(SaveVarsStream& gen, const vxArray* objects) : gen_(gen), objects_(objects) {}
    bool load(vxSize k) {
        element_ = udd::udiGetArrayElement(objects_, k);
        cls_ = element_ ? udd::udiGetDatabaseClass(element_) : nullptr;
        return cls_ != nullptr;
    }
    bool isEnumeration() const { return false; }
    bool isHandle() const { return cls_->isHandle(); }
    SaveVarsStream::ObjectIdentity identity() const { return SaveVarsStream::ObjectIdentity(element_); }
    void write(vxSize) { gen_.processOneUDDObject(element_); }
    void writeEnumeration() {}

private:
    SaveVarsStream& gen_;
    const vxArray* objects_;
    udd::UDInterfacePtr element_;
    udd::UDClass* cls_ = nullptr;
};

}  // namespace

void SaveVarsStream::processUDDObjectArray(const vxArray* objects) {
    if (vxGetNumberOfElements(objects) == 0) {
        setSaveToK_False(kUnsupportedClass);
        return;
    }
    UddElements elements(*this, objects);
    writeObjectElements(objects, elements);
}

}  // namespace SaveVars
