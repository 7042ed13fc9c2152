// The VarStream methods. The host checks the inputs against each signature; each method then
// finds the generator of its stream and forwards to it.
#include "api/VarStreamMethods.hpp"

#include "api/ApiClasses.hpp"
#include "api/ApiMethodInfo.hpp"
#include "generator/SaveVarsBasics.hpp"
#include "generator/SaveVarsStream.hpp"
#include "host/messages.hpp"
#include "host/vxarray.hpp"

namespace SaveVars {

namespace {

// The name is interned on the first call and kept in a function-local static, so the signatures
// below share one string and need no start-up order between files.
const std::string& streamType() {
    static const std::string t = apiInternedName(ApiClass::VarStream);
    return t;
}

class VarStreamWriteCommentMI : public ApiMethodInfo {
public:
    // The lists give the input types and then the output types. With an empty output list, invoke
    // never touches plhs.
    VarStreamWriteCommentMI() : ApiMethodInfo("writeComment", {streamType(), "asciiString"}, {}) {}
    void invoke(int, vxArray**, int nrhs, const vxArray* const* prhs) override {
        // The count covers the inputs that the body indexes: prhs[0], the stream, and prhs[1], the
        // text.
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
    // The second input is "any" because the value is handed to the generator as it came, without
    // conversion to text.
    VarStreamWriteToTempVarMI()
        : ApiMethodInfo("writeToTempVar", {streamType(), "any"}, {apiInternedName(ApiClass::TempVar)}) {}
    void invoke(int, vxArray** plhs, int nrhs, const vxArray* const* prhs) override {
        auto gen = streamGenerator(nrhs, prhs, 2);
        SaveVarsTemp data;
        // The index, the generator's address and the serial of the variable together describe the
        // temp. The address is a bare pointer, so the data does not keep the generator alive.
        data.tempVarIndex = gen->writeToTempVar(prhs[1]);
        data.maker = gen.get();
        data.variableSerial = gen->getVariableSerial();
        plhs[0] = createTempVar(data);
        // A null result becomes an error carrying this method's name, so the declared output is
        // not silently left empty.
        if (!plhs[0]) raiseError("SaveVarsStreamNotConnected", {name()});
    }
};

class VarStreamWritePropertyMI : public ApiMethodInfo {
public:
    VarStreamWritePropertyMI() : ApiMethodInfo("writeProperty", {streamType(), "asciiString", "any"}, {}) {}
    void invoke(int, vxArray**, int nrhs, const vxArray* const* prhs) override {
        // Three inputs are asked for because prhs[2], the value, is read as well. It goes on as a
        // pointer, still owned by the caller.
        auto gen = streamGenerator(nrhs, prhs, 3);
        gen->writeProperty(textInput(prhs[1]), prhs[2]);
    }
};

class VarStreamWritePropertyContentsMI : public ApiMethodInfo {
public:
    VarStreamWritePropertyContentsMI()
        : ApiMethodInfo("writePropertyContents", {streamType(), "asciiString", "any"}, {}) {}
    void invoke(int, vxArray**, int nrhs, const vxArray* const* prhs) override {
        // The inputs are handled as in writeProperty; the two methods differ only in the generator
        // operation they call.
        auto gen = streamGenerator(nrhs, prhs, 3);
        gen->writePropertyContents(textInput(prhs[1]), prhs[2]);
    }
};

// The method name, then any number of arguments.
class VarStreamWriteMethodCallMI : public ApiMethodInfo {
public:
    // The final true is what lets the trailing "any" repeat; the other signatures have a fixed
    // length.
    VarStreamWriteMethodCallMI()
        : ApiMethodInfo("writeMethodCall", {streamType(), "asciiString", "any"}, {}, true) {}
    void invoke(int, vxArray**, int nrhs, const vxArray* const* prhs) override {
        // Only the stream and the method name are required here, since a call without arguments is
        // allowed.
        auto gen = streamGenerator(nrhs, prhs, 2);
        const std::string method = textInput(prhs[1]);
        // With nrhs 2 the range is empty; with nrhs 5 it holds prhs[2] to prhs[4]. The vector
        // copies the pointers, not the arrays.
        gen->writeMethodCall(method, std::vector<const vxArray*>(prhs + 2, prhs + nrhs));
    }
};

// Hidden and not public: the code of workspace variables, returned instead of written.
class VarStreamWriteVarsMI : public ApiMethodInfo {
public:
    // The false before the access value is the repeat flag, spelled out only because the arguments
    // after it are positional.
    VarStreamWriteVarsMI()
        : ApiMethodInfo("writeWorkspaceVariables", {streamType(), "cell"}, {"struct"}, false,
                        kcos::COS_ACCESS_PROTECTED, false) {}
    void invoke(int, vxArray** plhs, int nrhs, const vxArray* const* prhs) override {
        auto gen = streamGenerator(nrhs, prhs, 2);
        // writeWSVars writes on a generator it creates itself, so gen's own output is not used.
        // Names {'a','b'} give a struct with fields a and b; an empty cell or a repeated name
        // gives null.
        plhs[0] = gen->writeWSVars(prhs[0], prhs[1]);
        // Unusable names give no struct; the caller gets an empty value.
        if (!plhs[0]) plhs[0] = vxCreateNumericMatrix(0, 0, vxDOUBLE_CLASS, vxREAL);
    }
};

}  // namespace

// The classes above are local to this file, so a new method reaches the VarStream class only if it
// is added to this list.
std::vector<std::shared_ptr<kcos::COSMethodInfo>> makeVarStreamMethods() {
    std::vector<std::shared_ptr<kcos::COSMethodInfo>> methods;
    methods.push_back(std::make_shared<VarStreamWriteVarsMI>());
    methods.push_back(std::make_shared<VarStreamWritePropertyMI>());
    methods.push_back(std::make_shared<VarStreamWritePropertyContentsMI>());
    methods.push_back(std::make_shared<VarStreamWriteMethodCallMI>());
    methods.push_back(std::make_shared<VarStreamWriteToTempVarMI>());
    methods.push_back(std::make_shared<VarStreamWriteCommentMI>());
    methods.push_back(std::make_shared<VarStreamWriteErrorAsWarningMI>());
    return methods;
}

}  // namespace SaveVars
