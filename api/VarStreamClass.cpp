// The VarStream class: a handle class whose objects carry a generator as instance data. The
// driver binds each call's generator to a new VarStream object and takes it away again when
// the call ends, so a stream kept after its call, loaded from a file or made as a default
// element of an array has no generator, and its methods raise an error.
#include "api/VarStreamClass.hpp"

#include "api/ApiClasses.hpp"
#include "api/VarStreamMethods.hpp"
#include "generator/SaveVarsBasics.hpp"
#include "generator/SaveVarsStream.hpp"
#include "host/messages.hpp"
#include "host/vxarray.hpp"

#include <cstring>

namespace SaveVars {

namespace {

// What a VarStream object holds. The generator is shared with the call that runs it, so
// taking it away from the object never destroys a generator that is still writing.
struct VarStreamData {
    std::shared_ptr<SaveVarsStream> generator;
};

bool isVarStream(const vxArray* a) {
    return a && kcos::omIsKCOS(a) && vxGetNumberOfElements(a) >= 1 &&
           apiFullName(ApiClass::VarStream) == vxGetClassName(a);
}

}  // namespace

kcos::COSClassDefinition SaveVarsStreamCI::definition(const std::string& fullName) const {
    kcos::COSClassDefinition def;
    def.name = fullName;
    def.superclasses = {"handle"};
    def.handle = isHandle();
    def.methods.push_back(std::make_shared<SaveVarsStreamMI>());
    for (auto& m : makeVarStreamMethods()) def.methods.push_back(std::move(m));
    return def;
}

// The constructor is hidden but public: every call has to reach the check below, so that a
// user sees the restriction itself and not an access error.
SaveVarsStreamMI::SaveVarsStreamMI()
    : ApiMethodInfo("VarStream", {"asciiString"}, {apiInternedName(ApiClass::VarStream)}, false,
                    kcos::COS_ACCESS_PUBLIC, false) {}

void SaveVarsStreamMI::invoke(int nlhs, vxArray** plhs, int nrhs, const vxArray* const* prhs) {
    (void)nlhs;
    // The host passes the new object first, then the inputs of the call.
    std::string text;
    if (nrhs >= 2 && prhs[1] && (vxIsChar(prhs[1]) || isNonMissingScalarText(prhs[1])))
        text = vxIsChar(prhs[1]) ? get_string(prhs[1]) : getString(prhs[1]);
    if (nrhs < 1 || !isVarStream(prhs[0]) || text != kDetachedStreamText)
        raiseError("SaveVarsStreamClassConstructorRestricted", {apiFullName(ApiClass::VarStream)});
    vxArrayPtr made(vxDuplicateArray(prhs[0]));
    auto data = std::make_shared<VarStreamData>();
    data->generator = std::make_shared<SaveVarsStream>();
    kcos::omSetInstanceData(kcos::omGetArrayElement(made.get(), 0), data);
    plhs[0] = made.release();
}

vxArray* createVarStream(const std::shared_ptr<SaveVarsStream>& generator) {
    const std::string name = apiInternedName(ApiClass::VarStream);
    if (!kcos::COSClass::getClass(name)) return nullptr;
    vxArrayPtr stream(kcos::omCreateKCOSMatrix(1, 1, name));
    if (!stream) return nullptr;
    auto data = std::make_shared<VarStreamData>();
    data->generator = generator;
    kcos::omSetInstanceData(kcos::omGetArrayElement(stream.get(), 0), data);
    return stream.release();
}

void detachVarStream(const vxArray* varStream) {
    if (!isVarStream(varStream)) return;
    kcos::omSetInstanceData(kcos::omGetArrayElement(varStream, 0), nullptr);
}

std::shared_ptr<SaveVarsStream> boundGenerator(const vxArray* varStream) {
    if (!isVarStream(varStream)) return nullptr;
    kcos::COSInterfacePtr element = kcos::omGetArrayElement(varStream, 0);
    kcos::COSClass* cls = kcos::omGetObjectClass(element);
    if (!cls || cls->getName() != apiInternedName(ApiClass::VarStream)) return nullptr;
    auto data = std::static_pointer_cast<VarStreamData>(kcos::omGetInstanceData(element));
    return data ? data->generator : nullptr;
}

SaveVarsStream* SaveVarsStream::getDataObject(const vxArray* varStream) { return boundGenerator(varStream).get(); }

kcos::COSClass* SaveVarsStream::getCOSClass() {
    return kcos::COSClass::getClass(apiInternedName(ApiClass::VarStream));
}

}  // namespace SaveVars
