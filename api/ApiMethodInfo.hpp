// The common part of the library's method-info objects: a name, a signature built once, a
// member access and a visibility.
#pragma once

#include "host/classsystem.hpp"

#include <initializer_list>
#include <memory>
#include <string>

struct vxArray;

namespace SaveVars {

class SaveVarsStream;

class ApiMethodInfo : public kcos::COSMethodInfo {
public:
    ApiMethodInfo(std::string name, std::initializer_list<std::string> inputs,
                  std::initializer_list<std::string> outputs, bool lastInputRepeats = false,
                  int access = kcos::COS_ACCESS_PUBLIC, bool visible = true);
    std::string name() const override { return name_; }
    bool isStatic() const override { return false; }
    const kcos::COSMethodSignature* signature() const override { return signature_.get(); }
    int getMemberAccess() const override { return access_; }
    bool isVisible() const override { return visible_; }

protected:
    // The generator behind the VarStream given as first input; raises an error when there is
    // none (a stream whose save has ended, loaded from a file, or made as a default element).
    // The pointer keeps the generator alive while the method runs.
    std::shared_ptr<SaveVarsStream> streamGenerator(int nrhs, const vxArray* const* prhs, int inputsNeeded) const;
    // A text input (char array or string scalar) as UTF-8; raises an error for anything else.
    std::string textInput(const vxArray* value) const;

private:
    std::string name_;
    std::unique_ptr<kcos::COSMethodSignature> signature_;
    int access_;
    bool visible_;
};

}  // namespace SaveVars
