// The Serializable class and its constructor.
#include "api/SerializableClass.hpp"

#include "api/ApiClasses.hpp"
#include "generator/SaveVarsBasics.hpp"
#include "host/messages.hpp"
#include "host/vxarray.hpp"

namespace SaveVars {

kcos::COSClassDefinition SaveVarsObjectSerializableCI::definition(const std::string& fullName) const {
    kcos::COSClassDefinition def;
    def.name = fullName;
    def.methods.push_back(std::make_shared<SaveVarsObjectSerializableMI>());
    return def;
}

SaveVarsObjectSerializableMI::SaveVarsObjectSerializableMI()
    : ApiMethodInfo(SaveVarsObjectSerializableCI().name(), {}, {apiInternedName(ApiClass::Serializable)}, false,
                    kcos::COS_ACCESS_PROTECTED) {}

// The host passes the object being constructed; construction needs nothing further.
void SaveVarsObjectSerializableMI::invoke(int nlhs, vxArray** plhs, int nrhs, const vxArray* const* prhs) {
    (void)nlhs;
    if (nrhs < 1 || !prhs[0]) raiseError("SaveVarsStreamWrongInputs", {name()});
    plhs[0] = vxDuplicateArray(prhs[0]);
}

}  // namespace SaveVars
