// One property value of a UDD object, read with the host's internal client and converted to a
// host array by the property's data type, as the default writer and the class-author API's
// property-list writers both need it. Either failure (the read, or the conversion) refuses the
// variable with the text of SaveVarsStreamPropValueGetError.
#pragma once

#include <string>

#include "host/udd.hpp"
#include "host/vxarray.hpp"

namespace SaveVars {

class SaveVarsStream;

class UddPropertyValue {
public:
    // objectDirectName names the object in the refusal text.
    UddPropertyValue(SaveVarsStream& gen, const udd::UDInterfacePtr& object, const udd::UDPropInfo* property,
                     const std::string& name, const std::string& objectDirectName);
    ~UddPropertyValue() { releaseUddValue(); }
    UddPropertyValue(const UddPropertyValue&) = delete;
    UddPropertyValue& operator=(const UddPropertyValue&) = delete;

    // The converted value, owned here; null when the variable was refused.
    const vxArray* get() const { return value_.get(); }
    // The value read from the object, released at the latest when this ends; a caller that is
    // done with it before writing the converted value may let it go early.
    void releaseUddValue() {
        udd::UDInterface::release(raw_);
        raw_ = nullptr;
    }

private:
    udd::UDValue* raw_ = nullptr;
    vxArrayPtr value_;
};

}  // namespace SaveVars
