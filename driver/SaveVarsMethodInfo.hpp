// The function object through which the host calls saveVariablesToScript.
#pragma once

#include "host/classsystem.hpp"

#include <memory>
#include <string>

namespace SaveVars {

class SaveVarsMethodInfo : public kcos::COSMethodInfo {
public:
    // Declares a repeating input of type any, so the checks of argument count and type fall to
    // saveVarsExec.
    SaveVarsMethodInfo();
    std::string name() const override { return "saveVariablesToScript"; }
    bool isStatic() const override { return true; }
    const kcos::COSMethodSignature* signature() const override { return signature_.get(); }
    // Hands over at most two results, and only after saveVarsExec returns; if that throws, plhs
    // stays untouched.
    void invoke(int nlhs, vxArray** plhs, int nrhs, const vxArray* const* prhs) override;

private:
    std::unique_ptr<kcos::COSMethodSignature> signature_;
};

}  // namespace SaveVars
