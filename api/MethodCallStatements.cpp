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
    if (currentObjectKind_ == 2) return checkUddMethod(name);
    const auto* contents = static_cast<const kcos::COSClass*>(currentContentsClass_);
    const auto* object = static_cast<const kcos::COSClass*>(currentObjectClass_);
    const kcos::COSMethod* m = currentObjectKind_ == 1 && contents && isValidName(name) ? contents->findMethod(name) : nullptr;
    if (!m) {
        setSaveToK_False(kCustomizationError,
                         catalogueText("SaveVarsMethodNameError", {name, currentObjectClassName_, directVarName_}));
        return false;
    }
    if (m->getAccess() != kcos::COS_ACCESS_PUBLIC) {
        setSaveToK_False(kCustomizationError,
                         catalogueText("SaveVarsMethodMembershipError", {name, currentObjectClassName_, directVarName_}));
        return false;
    }
    if (!object || object->findMethod(name) != m) {
        issueWarning("SaveVarsOverridedMethodError", {name, contents->getName(), directVarName_});
        return false;
    }
    return true;
}

void SaveVarsStream::writeMethodCall(const std::string& method, const std::vector<const vxArray*>& args) {
    if (!checkMethod(method)) return;
    const bool handle = currentObjectKind_ == 2 ? static_cast<const udd::UDClass*>(currentContentsClass_)->isHandle()
                                                : static_cast<const kcos::COSClass*>(currentContentsClass_)->isHandle();
    const std::string savedName = varName_;
    const std::string savedDirectName = directVarName_;
    StatementStream stmt;
    if (!handle) stmt.append(varName_).append(" = ");
    stmt.append(varName_).append(".").append(method);
    if (args.empty()) {
        stmt.append("();");
    } else {
        writeArgumentList(args, 1, stmt);
        varName_ = savedName;
        directVarName_ = savedDirectName;
    }
    flushStatement(stmt, kcodeBuffer_);
}

}  // namespace SaveVars
