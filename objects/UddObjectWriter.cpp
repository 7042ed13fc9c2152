// One UDD object: the statement that constructs it, then its properties group by group (a
// group holds the properties one class declares). A class takes part when it or an ancestor has
// a method serializableForSaveVars; its customisation methods are then called through the class
// name with the object and the stream, and the groups they do not cover get the default writer.
#include "generator/SaveVarsBasics.hpp"
#include "generator/SaveVarsStream.hpp"
#include "host/udd.hpp"
#include "host/vxarray.hpp"
#include "objects/ClassLevels.hpp"
#include "objects/CurrentObjectScope.hpp"
#include "objects/UDPropListForClass.hpp"

#include <algorithm>

namespace SaveVars {

using SaveVarsTypeForVarStream::UDPropListForClass;

namespace {

constexpr const char* kCustomAttributesClass = "Vantorel.CustomQGXInfo";
constexpr const char* kCustomAttributesProperty = "CustomAttributes";

// A customisation method the class itself gives code to.
bool definesOwn(const udd::UDClass* cls, const char* name) {
    const udd::UDMethod* m = cls->findOwnMethod(name);
    return m && m->isDefined();
}

bool definesOwnOrInherited(const udd::UDClass* cls, const char* name) {
    for (const udd::UDClass* c = cls; c; c = c->getSuperClass())
        if (definesOwn(c, name)) return true;
    return false;
}

bool isUddSerializable(const udd::UDClass* cls) { return cls->getAnyMethod("serializableForSaveVars") != nullptr; }

const udd::UDClass* customAttributesClass(const udd::UDClass* cls) {
    for (const udd::UDClass* c = cls; c; c = c->getSuperClass())
        if (c->getName() == kCustomAttributesClass) return c;
    return nullptr;
}

std::vector<UDPropListForClass> buildGroups(const udd::UDClass* cls) {
    const udd::UDClass* custom = customAttributesClass(cls);
    std::vector<UDPropListForClass> groups;
    for (const udd::UDPropInfo* p = cls->getFirstProperty(); p; p = cls->getNextProperty(p)) {
        if (!p->isSerialized() || p->isExcluded()) continue;
        const udd::UDClass* owner = p->getDeclaringClass();
        if (custom && udd::udpiGetName(p) == kCustomAttributesProperty) owner = custom;
        if (groups.empty() || groups.back().udClass != owner) groups.push_back({owner, {}, UDPropListForClass::kDefault});
        groups.back().properties.push_back(p);
    }
    return groups;
}

}  // namespace

void SaveVarsStream::processOneUDDObject(const udd::UDInterfacePtr& object) {
    const udd::UDClass* cls = udd::udiGetDatabaseClass(object);
    if (!cls) {
        setSaveToK_False(kUnsupportedClass);
        return;
    }
    const std::string className = cls->getName();
    const CurrentObjectScope current(*this, className, cls, ObjectKind::Udd);

    // The steps below still run for a class that does not take part: its statements go with
    // the refused variable, but its warnings and errors take effect.
    const bool customizable = isUddSerializable(cls);
    if (!customizable) setSaveToK_False(kUnsupportedClass);

    if (context_.instantiationNeeded) {
        if (customizable && definesOwn(cls, kConstructorArgsMethod)) {
            vxArrayPtr self(udd::uddtConvertToKalvex(object, udd::UDTypeRepository::getType("handle")));
            if (!self) {
                setSaveToK_False(kUnsupportedClass);
            } else {
                const vxArray* inputs[] = {self.get(), context_.array};
                vxArray* output = nullptr;
                const bool called =
                    callObjectCustomizedMethod(1, &output, 2, inputs, className + "." + kConstructorArgsMethod);
                vxArrayPtr result(output);
                self.reset();
                if (called && result) {
                    writeConstructor(result.get());
                } else if (called) {
                    // Without a construction statement the properties would be written into a
                    // variable that was never made.
                    issueWarning("SaveVarsGetConstructorArgsError", {std::string(kConstructorArgsMethod), className});
                    setSaveToK_False(kUnsupportedClass);
                }
            }
        } else {
            writeDefaultConstruction(className);
        }
    }

    // Run-time properties are never written; the driver names the variable in a warning.
    for (udd::UDBreadthOnlyIterator it(object); it.hasMoreElements();) {
        const udd::UDPropInfo* p = it.nextElement();
        if (p && p->isSerialized()) {
            setHasSerializableRunTimeProperty(true);
            break;
        }
    }

    std::vector<UDPropListForClass> groups = buildGroups(cls);
    std::vector<const udd::UDClass*> distinct;
    for (const UDPropListForClass& g : groups)
        if (std::find(distinct.begin(), distinct.end(), g.udClass) == distinct.end()) distinct.push_back(g.udClass);

    if (distinct.size() < groups.size()) {
        // A class's properties split into two groups cannot be written by one method of it.
        setSaveToK_False(kRedefinedProperty);
    } else {
        if (!customizable) {
            for (UDPropListForClass& g : groups) g.writeMode = UDPropListForClass::kNotCustomizable;
        } else {
            for (std::size_t k = groups.size(); k-- > 0;) {
                UDPropListForClass& g = groups[k];
                if (definesOwnOrInherited(g.udClass, kWriteContentsMethod)) {
                    if (definesOwn(g.udClass, kWriteSelfContentsMethod)) {
                        setSaveToK_False(kUnsupportedClass);
                        raiseError("SaveVarsDefinedMutuallyExclusiveMethodsError",
                                   {std::string(kWriteSelfContentsMethod), std::string(kWriteContentsMethod),
                                    g.udClass->getName()});
                    }
                    g.writeMode = UDPropListForClass::kWriteContents;
                    groups.erase(groups.begin(), groups.begin() + static_cast<std::ptrdiff_t>(k));
                    break;
                }
                g.writeMode = definesOwn(g.udClass, kWriteSelfContentsMethod) ? UDPropListForClass::kWriteSelfContents
                                                                               : UDPropListForClass::kDefault;
            }
        }

        vxArrayPtr self(udd::uddtConvertToKalvex(object, udd::UDTypeRepository::getType("handle")));
        for (const UDPropListForClass& g : groups) {
            const ClassHandle savedContents = context_.currentContentsClass;
            context_.currentContentsClass = g.udClass;
            if (g.writeMode == UDPropListForClass::kWriteContents ||
                g.writeMode == UDPropListForClass::kWriteSelfContents) {
                const char* method =
                    g.writeMode == UDPropListForClass::kWriteContents ? kWriteContentsMethod : kWriteSelfContentsMethod;
                if (!self) {
                    setSaveToK_False(kUnsupportedClass);
                } else {
                    const vxArray* inputs[] = {self.get(), context_.array};
                    callObjectCustomizedMethod(0, nullptr, 2, inputs, g.udClass->getName() + "." + method);
                }
            } else {
                writeSelfContentsBySaveVars(object, g);
            }
            context_.currentContentsClass = savedContents;
        }
    }

}

}  // namespace SaveVars
