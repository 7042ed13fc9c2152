// The function object through which the host calls saveVariablesToScript: it makes the
// generator of the call and runs the driver.
#include "driver/SaveVarsMethodInfo.hpp"

#include "driver/SaveVarsExec.hpp"
#include "generator/SaveVarsStream.hpp"
#include "host/vxarray.hpp"

#include <algorithm>
#include <vector>

namespace SaveVars {

namespace {

// The generator of one call and what the class-author API sees of it. A call's generator is
// the instance data of a VarStream object once that class exists; until then the generator is
// made here and class authors' methods get no VarStream array.
class CallGenerator {
public:
    CallGenerator() { generator_.setVxArray(nullptr); }
    ~CallGenerator() { generator_.setVxArray(nullptr); }
    CallGenerator(const CallGenerator&) = delete;
    CallGenerator& operator=(const CallGenerator&) = delete;
    SaveVarsStream& generator() { return generator_; }

private:
    SaveVarsStream generator_;
};

}  // namespace

SaveVarsMethodInfo::SaveVarsMethodInfo() : signature_(kcos::COSMethodSignature::createMethodSignature()) {
    const std::string any = kcos::makeInterned("any");
    signature_->addInputType(any);
    signature_->setLastInputRepeating(true);
    signature_->addOutputType(any);
}

void SaveVarsMethodInfo::invoke(int nlhs, vxArray** plhs, int nrhs, const vxArray* const* prhs) {
    CallGenerator call;
    std::vector<const vxArray*> inputs(prhs, prhs + std::max(nrhs, 0));
    std::vector<vxArray*> results(static_cast<std::size_t>(std::max(nlhs, 1)), nullptr);
    struct Release {
        std::vector<vxArray*>& r;
        ~Release() {
            for (vxArray* a : r)
                if (a) destroyArray(a);
        }
    } release{results};

    saveVarsExec(&call.generator(), nlhs, results.data(), nrhs, inputs.data());

    const int copied = std::min(nlhs, 2);
    for (int i = 0; i < copied; ++i) {
        plhs[i] = results[static_cast<std::size_t>(i)];
        results[static_cast<std::size_t>(i)] = nullptr;
    }
}

}  // namespace SaveVars
