// One class-system object: the statement that constructs it, then the statements that set its
// properties, class level by class level. Only objects of classes derived from Serializable
// are written as code; any other object refuses its variable.
#include "api/ApiClasses.hpp"
#include "objects/HostCall.hpp"
#include "generator/SaveVarsBasics.hpp"
#include "generator/SaveVarsStream.hpp"
#include "host/classsystem.hpp"
#include "objects/AuthorCodeGuard.hpp"
#include "objects/ClassLevels.hpp"
#include "objects/CurrentObjectScope.hpp"
#include "generator/ElementSubscript.hpp"

namespace SaveVars {

namespace {

// A construction method: a Static method of that name of the class (own or inherited).
bool hasStaticMethod(const kcos::COSClass* cls, const char* name) {
    const kcos::COSMethod* m = cls->findMethod(name);
    return m && m->isStatic();
}

// The Static contents method a class level defines, writeSelfContentsForSaveVars first.
const char* contentsMethodOf(const kcos::COSClass* level) {
    for (const char* name : {kWriteSelfContentsMethod, kWriteContentsMethod}) {
        const kcos::COSMethod* m = ownMethod(level, name);
        if (m && m->isStatic()) return name;
    }
    return nullptr;
}

}  // namespace

bool SaveVarsStream::isObjectSerializable(const kcos::COSClass* cls) {
    return cls && cls->isSubclassOf(apiInternedName(ApiClass::Serializable));
}

void SaveVarsStream::writeDefaultConstruction(const std::string& className) {
    if (!isValidQualifiedName(className)) {
        setSaveToK_False(kInvalidName, className);
        return;
    }
    Outcome constructed;
    {
        AuthorCodeGuard guard(*this);
        constructed = callHostFunction(0, nullptr, 0, nullptr, className.c_str());
    }
    if (constructed.failed()) {
        setSaveToK_False(kConstructionFailed);
        return;
    }
    StatementStream stmt;
    stmt.append(context_.varName).append(" = ").append(className).append(";");
    flushStatement(stmt, kcodeBuffer_);
}

void SaveVarsStream::processOneKCOSObject(const vxArray* objects, std::uint64_t index,
                                          const kcos::COSInterfacePtr& element) {
    const kcos::COSClass* cls = kcos::omGetObjectClass(element);
    if (!cls) {
        setSaveToK_False(kUnsupportedClass);
        return;
    }
    const std::string className = cls->getName();
    const CurrentObjectScope current(*this, className, cls, ObjectKind::ClassSystem);

    // The steps below still run for a class that is not Serializable: its statements go with
    // the refused variable, but its warnings and errors take effect.
    const bool serializable = isObjectSerializable(cls);
    if (!serializable) setSaveToK_False(kUnsupportedClass);
    const bool hasArgsMethod = hasStaticMethod(cls, kConstructorArgsMethod);
    const bool hasStringMethod = hasStaticMethod(cls, kConstructionStringMethod);

    if (context_.instantiationNeeded) {
        if (hasArgsMethod && hasStringMethod)
            raiseError("SaveVarsDefinedMutuallyExclusiveMethodsError",
                       {std::string(kConstructorArgsMethod), std::string(kConstructionStringMethod), className});
        const kcos::COSMethod* argsMethod = cls->findMethod(kConstructorArgsMethod);
        if (!serializable) {
            writeDefaultConstruction(className);
        } else if (argsMethod && argsMethod->isSealed()) {
            issueWarning("SaveVarsCustomizationAPISealedAttribError", {std::string(kConstructorArgsMethod), className});
            setSaveToK_False(kUnsupportedClass);
        } else if (hasArgsMethod) {
            callConstructionMethod(className + "." + kConstructorArgsMethod, objects, index, ConstructionKind::Arguments);
        } else if (hasStringMethod) {
            callConstructionMethod(className + "." + kConstructionStringMethod, objects, index, ConstructionKind::Text);
        } else {
            writeDefaultConstruction(className);
        }
    }

    // Run-time properties are never written; the driver names the variable in a warning.
    for (const kcos::COSDynamicProperty& p : kcos::omGetDynamicProperties(element)) {
        if (!p.transient) {
            setHasSerializableRunTimeProperty(true);
            break;
        }
    }

    // A construction string makes the whole object.
    if (!(hasStringMethod && context_.instantiationNeeded)) {
        std::vector<const kcos::COSClass*> levels;
        if (!buildClassLevelList(cls, levels)) {
            setSaveToK_False(kUnsupportedClass);
        } else {
            for (const kcos::COSClass* level : levels) {
                const ClassHandle savedContents = context_.currentContentsClass;
                context_.currentContentsClass = level;
                if (!serializable) {
                    writeSelfContentsBySaveVars(objects, index, level);
                } else if (const char* method = contentsMethodOf(level)) {
                    callContentsMethod(level->getName() + "." + method, objects, index);
                } else {
                    writeSelfContentsBySaveVars(objects, index, level);
                }
                context_.currentContentsClass = savedContents;
            }
        }
    }

}

}  // namespace SaveVars
