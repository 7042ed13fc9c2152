// The host class system as the library reaches it: namespaces, static functions and classes.
#pragma once

#include <memory>
#include <string>
#include <vector>

struct vxArray;

namespace kcos {

// A method signature: input and output type names; the last input may repeat.
class COSMethodSignature {
public:
    static std::unique_ptr<COSMethodSignature> createMethodSignature();
    void addInputType(const std::string& interned);
    void addOutputType(const std::string& interned);
    void setLastInputRepeating(bool r = true);
    const std::vector<std::string>& inputTypes() const { return inputs_; }
    const std::vector<std::string>& outputTypes() const { return outputs_; }
    bool lastInputRepeats() const { return repeating_; }

private:
    std::vector<std::string> inputs_, outputs_;
    bool repeating_ = false;
};

std::string makeInterned(const std::string& text);
bool findInterned(const std::string& text);

// A function or method the host calls in.
class COSMethodInfo {
public:
    virtual ~COSMethodInfo() = default;
    virtual std::string name() const = 0;
    virtual bool isStatic() const = 0;
    virtual const COSMethodSignature* signature() const = 0;
    // nlhs outputs requested into plhs (room for at least max(nlhs, 1)); nrhs inputs in prhs.
    virtual void invoke(int nlhs, vxArray** plhs, int nrhs, const vxArray* const* prhs) = 0;
};

class COSClassInfo {
public:
    virtual ~COSClassInfo() = default;
    virtual std::string name() const = 0;
};

class Namespace;
Namespace* omGetNamespace(const std::string& top);
Namespace* omGetInnerNamespace(Namespace* ns, const std::string& inner);
// The host owns what is added.
void omAddStaticFunction(Namespace* ns, std::unique_ptr<COSMethodInfo> fn);
void omAddClass(Namespace* ns, std::unique_ptr<COSClassInfo> cls);
bool omGetKcosUsingUSM();

}  // namespace kcos
