// The function object through which the host calls saveVariablesToScript: it makes the
// generator of the call and runs the driver.
#include "driver/SaveVarsMethodInfo.hpp"

#include "api/ApiClasses.hpp"
#include "driver/SaveVarsExec.hpp"
#include "generator/SaveVarsStream.hpp"
#include "host/vxarray.hpp"

#include <algorithm>
#include <memory>
#include <vector>

namespace SaveVars {

namespace {

// The generator of one call, bound to a new VarStream object that class authors' methods
// receive. When the call ends the stream loses its generator, so a stream a class author kept
// raises an error instead of reaching a generator that is gone.
class CallGenerator {
public:
    CallGenerator()
        : generator_(std::make_shared<SaveVarsStream>()),
          stream_(createVarStream(generator_)) {
        generator_->setVxArray(stream_.get());
    }
    ~CallGenerator() {
        generator_->setVxArray(nullptr);
        detachVarStream(stream_.get());
    }
    CallGenerator(const CallGenerator&) = delete;
    CallGenerator& operator=(const CallGenerator&) = delete;
    SaveVarsStream& generator() { return *generator_; }

private:
    std::shared_ptr<SaveVarsStream> generator_;
    vxArrayPtr stream_;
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
