// The common part of the library's method-info objects.
#include "api/ApiMethodInfo.hpp"

#include "api/ApiClasses.hpp"
#include "generator/SaveVarsBasics.hpp"
#include "generator/SaveVarsStream.hpp"
#include "host/messages.hpp"
#include "host/vxarray.hpp"

namespace SaveVars {

// Builds the signature once from lists of type names, and gives derived methods two input checks
// that either yield a usable value or raise an error carrying the method's name. A method first
// obtains its generator through streamGenerator, then reads text arguments with textInput.
ApiMethodInfo::ApiMethodInfo(std::string name, std::initializer_list<std::string> inputs,
                             std::initializer_list<std::string> outputs, bool lastInputRepeats, int access,
                             bool visible)
    : name_(std::move(name)),
      signature_(kcos::COSMethodSignature::createMethodSignature()),
      access_(access),
      visible_(visible) {
    for (const std::string& t : inputs) signature_->addInputType(kcos::makeInterned(t));
    for (const std::string& t : outputs) signature_->addOutputType(kcos::makeInterned(t));
    if (lastInputRepeats) signature_->setLastInputRepeating(true);
}

std::shared_ptr<SaveVarsStream> ApiMethodInfo::streamGenerator(int nrhs, const vxArray* const* prhs,
                                                               int inputsNeeded) const {
    // The count is tested before prhs[0] is read, so inputsNeeded must be at least 1, counting the
    // stream itself: with inputsNeeded 2, a call passing only the stream stops here.
    if (nrhs < inputsNeeded) raiseError("SaveVarsStreamWrongInputs", {name_});
    std::shared_ptr<SaveVarsStream> gen = boundGenerator(prhs[0]);
    if (!gen) raiseError("SaveVarsStreamNotConnected", {name_});
    return gen;
}

std::string ApiMethodInfo::textInput(const vxArray* value) const {
    if (value && vxIsChar(value)) return get_string(value);
    // A missing string or a null pointer falls through to the error, which must not return, since
    // no value follows it.
    if (value && isString(value) && isNonMissingScalarText(value)) return getString(value);
    raiseError("SaveVarsStreamWrongInputs", {name_});
}

}  // namespace SaveVars
