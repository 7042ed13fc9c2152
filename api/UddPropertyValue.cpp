// Reading one UDD property value with the internal client and converting it by its data type;
// a failed read or conversion refuses the variable.
#include "api/UddPropertyValue.hpp"

#include "generator/SaveVarsBasics.hpp"
#include "generator/SaveVarsStream.hpp"

namespace SaveVars {

UddPropertyValue::UddPropertyValue(SaveVarsStream& gen, const udd::UDInterfacePtr& object,
                                   const udd::UDPropInfo* property, const std::string& name,
                                   const std::string& objectDirectName) {
    udd::UDErrorStatus status;
    raw_ = object->getE(property, status);
    if (udd::udErrorStatusIsError(status) || !raw_) {
        gen.setSaveToK_False(kPropertyValueError,
                             catalogueText("SaveVarsStreamPropValueGetError",
                                           {name, objectDirectName, udd::udErrorStatusGetLastMessage(status)}));
        releaseUddValue();
        return;
    }
    value_.reset(udd::uddtConvertToKalvex(raw_, property->getDataType(object.get())));
    // Without the value the recreated object would silently keep its default.
    if (!value_)
        gen.setSaveToK_False(kPropertyValueError,
                             catalogueText("SaveVarsStreamPropValueGetError",
                                           {name, objectDirectName,
                                            std::string("the value does not convert to its data type")}));
}

}  // namespace SaveVars
