// The VarStream class: its class-info object and its constructor.
#pragma once

#include "api/ApiMethodInfo.hpp"

namespace SaveVars {

class SaveVarsStreamCI : public kcos::COSClassInfo {
public:
    std::string name() const override { return "VarStream"; }
    bool isHandle() const { return true; }
    // The class with its constructor and methods, as it is defined in the host.
    kcos::COSClassDefinition definition(const std::string& fullName) const;
};

// VarStream(text): only the testing text makes a stream (one with a generator of its own);
// anything else raises SaveVarsStreamClassConstructorRestricted.
class SaveVarsStreamMI : public ApiMethodInfo {
public:
    SaveVarsStreamMI();
    void invoke(int nlhs, vxArray** plhs, int nrhs, const vxArray* const* prhs) override;
};

}  // namespace SaveVars
