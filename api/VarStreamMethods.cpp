// The VarStream methods. The host checks the inputs against each signature; each method then
// finds the generator of its stream and forwards to it.
#include "api/VarStreamMethods.hpp"

#include "api/ApiClasses.hpp"
#include "api/ApiMethodInfo.hpp"
#include "generator/SaveVarsStream.hpp"
#include "host/messages.hpp"
#include "host/vxarray.hpp"

namespace SaveVars {

namespace {

const std::string& streamType() {
    static const std::string t = apiInternedName(ApiClass::VarStream);
    return t;
}

class VarStreamWriteCommentMI : public ApiMethodInfo {
public:
    VarStreamWriteCommentMI() : ApiMethodInfo("writeComment", {streamType(), "asciiString"}, {}) {}
    void invoke(int, vxArray**, int nrhs, const vxArray* const* prhs) override {
        auto gen = streamGenerator(nrhs, prhs, 2);
        gen->writeComment(textInput(prhs[1]));
    }
};

class VarStreamWriteErrorAsWarningMI : public ApiMethodInfo {
public:
    VarStreamWriteErrorAsWarningMI() : ApiMethodInfo("writeErrorAsWarning", {streamType(), "asciiString"}, {}) {}
    void invoke(int, vxArray**, int nrhs, const vxArray* const* prhs) override {
        auto gen = streamGenerator(nrhs, prhs, 2);
        gen->writeErrorAsWarning(textInput(prhs[1]));
    }
};

class VarStreamWriteToTempVarMI : public ApiMethodInfo {
public:
    VarStreamWriteToTempVarMI()
        : ApiMethodInfo("writeToTempVar", {streamType(), "any"}, {apiInternedName(ApiClass::TempVar)}) {}
    void invoke(int, vxArray** plhs, int nrhs, const vxArray* const* prhs) override {
        auto gen = streamGenerator(nrhs, prhs, 2);
        SaveVarsTemp data;
        data.tempVarIndex = gen->writeToTempVar(prhs[1]);
        data.maker = gen.get();
        data.variableSerial = gen->getVariableSerial();
        plhs[0] = createTempVar(data);
        if (!plhs[0]) vxErrorMsgId(Message("KALVEX:savevars", "SaveVarsStreamNotConnected", {name()}));
    }
};

}  // namespace

std::vector<std::shared_ptr<kcos::COSMethodInfo>> makeVarStreamMethods() {
    std::vector<std::shared_ptr<kcos::COSMethodInfo>> methods;
    methods.push_back(std::make_shared<VarStreamWriteToTempVarMI>());
    methods.push_back(std::make_shared<VarStreamWriteCommentMI>());
    methods.push_back(std::make_shared<VarStreamWriteErrorAsWarningMI>());
    return methods;
}

}  // namespace SaveVars
