// Registration of VarStream, TempVar and Serializable in the host class system, run once by
// the module initializer.
#include "api/ApiClassRegistry.hpp"
#include "api/SerializableClass.hpp"
#include "api/TempVarClass.hpp"
#include "api/VarStreamClass.hpp"

namespace SaveVars {

namespace {

// Defines each class under its full name unless the host already has it, then records the class
// for later lookups by ApiClass. An existing class is reused, so repeating the registration
// defines nothing twice.
template <class ClassInfo>
void registerClass(kcos::Namespace* internal, ApiClass which) {
    const std::string fullName = std::string(kApiNamespace) + "." + apiShortName(which);
    const std::string interned = kcos::makeInterned(fullName);
    if (!kcos::COSClass::getClass(interned)) {
        auto info = std::make_unique<ClassInfo>();
        // Method infos built by definition() may ask apiInternedName for this class before it is
        // recorded; the registry's initial full name answers them. This must also precede the move
        // of info.
        kcos::omDefineClass(info->definition(fullName));
        kcos::omAddClass(internal, std::move(info));
    }
    // Looked up outside the branch, so a class that already existed is recorded too.
    recordApiClass(which, kcos::COSClass::getClass(interned));
}

}  // namespace

void registerApiClasses(kcos::Namespace* internal) {
    registerClass<SaveVarsStreamCI>(internal, ApiClass::VarStream);
    registerClass<SaveVarsTempCI>(internal, ApiClass::TempVar);
    registerClass<SaveVarsObjectSerializableCI>(internal, ApiClass::Serializable);
    for (ApiClass c : {ApiClass::VarStream, ApiClass::TempVar, ApiClass::Serializable})
        setApiFullName(c, std::string(kApiNamespace) + "." + apiShortName(c));
}

}  // namespace SaveVars
