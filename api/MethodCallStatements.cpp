// A method call on the object being written, from a class author's writeMethodCall: the method
// must be a public method of the class level whose contents are being written, and not one a
// subclass overrides. Value objects are assigned the call's result, handles are called.
#include "api/ApiClasses.hpp"
#include "generator/SaveVarsBasics.hpp"
#include "generator/SaveVarsStream.hpp"
#include "host/classsystem.hpp"
#include "host/udd.hpp"
#include "generator/ElementSubscript.hpp"

namespace SaveVars {

bool SaveVarsStream::checkMethod(const std::string& name) {
    if (context_.currentObjectKind == ObjectKind::Udd) return checkUddMethod(name);
    const auto* contents = static_cast<const kcos::COSClass*>(context_.currentContentsClass);
    const auto* object = static_cast<const kcos::COSClass*>(context_.currentObjectClass);
    const kcos::COSMethod* m = context_.currentObjectKind == ObjectKind::ClassSystem && contents && isValidName(name) ? contents->findMethod(name) : nullptr;
    if (!m) {
        setSaveToK_False(kCustomizationError,
                         catalogueText("SaveVarsMethodNameError", {name, context_.currentObjectClassName, context_.directVarName}));
        return false;
    }
    if (m->getAccess() != kcos::COS_ACCESS_PUBLIC) {
        setSaveToK_False(kCustomizationError,
                         catalogueText("SaveVarsMethodMembershipError", {name, context_.currentObjectClassName, context_.directVarName}));
        return false;
    }
    if (!object || object->findMethod(name) != m) {
        issueWarning("SaveVarsOverridedMethodError", {name, contents->getName(), context_.directVarName});
        return false;
    }
    return true;
}

void SaveVarsStream::writeMethodCall(const std::string& method, const std::vector<const vxArray*>& args) {
    if (!checkMethod(method)) return;
    const bool handle = context_.currentObjectKind == ObjectKind::Udd ? static_cast<const udd::UDClass*>(context_.currentContentsClass)->isHandle()
                                                : static_cast<const kcos::COSClass*>(context_.currentContentsClass)->isHandle();
    const std::string savedName = context_.varName;
    const std::string savedDirectName = context_.directVarName;
    StatementStream stmt;
    if (!handle) stmt.append(context_.varName).append(" = ");
    stmt.append(context_.varName).append(".").append(method);
    if (args.empty()) {
        stmt.append("();");
    } else {
        writeArgumentList(args, 1, stmt);
        context_.varName = savedName;
        context_.directVarName = savedDirectName;
    }
    flushStatement(stmt, kcodeBuffer_);
}

}  // namespace SaveVars
