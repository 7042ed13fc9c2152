// The Serializable class: the empty class a class author derives from (value or handle class)
// so that objects of the class may be written as code.
#pragma once

#include "api/ApiMethodInfo.hpp"

namespace SaveVars {

class SaveVarsObjectSerializableCI : public kcos::COSClassInfo {
public:
    std::string name() const override { return "Serializable"; }
    kcos::COSClassDefinition definition(const std::string& fullName) const;
};

// The constructor: not public, so the class itself cannot be made, while the constructors of
// derived classes run it.
class SaveVarsObjectSerializableMI : public ApiMethodInfo {
public:
    SaveVarsObjectSerializableMI();
    void invoke(int nlhs, vxArray** plhs, int nrhs, const vxArray* const* prhs) override;
};

}  // namespace SaveVars
