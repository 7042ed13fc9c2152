// Temporary variables and argument lists: values built in an element of the cell "saveVarsTmp"
// before they are assigned where they belong, the TempVar objects a class author hands back, and
// the arguments of construction statements and method calls.
#include "api/ApiClasses.hpp"
#include "generator/SaveVarsBasics.hpp"
#include "generator/SaveVarsStream.hpp"
#include "host/vxarray.hpp"

#include <cassert>

namespace SaveVars {

std::uint64_t SaveVarsStream::writeToTempVar(const vxArray* value) {
    const std::string savedName = context_.varName;
    const std::uint64_t objectLevel = context_.objectLevel, cellLevel = context_.cellLevel, structLevel = context_.structLevel;
    const bool savedInstantiation = context_.instantiationNeeded;
    const std::uint64_t index = getNextTempVarIndex();
    context_.varName = tempVarPrefix_ + "{" + std::to_string(index) + "}";
    tempVarEverUsed_ = true;
    // A temporary is always a new value: it is constructed even when the caller writes the
    // contents of an existing one. The nesting allowance starts again for it, but the depth of
    // temporaries inside temporaries is bounded, so a class that writes an object of its own
    // class into a temporary ends with a refusal instead of recursing without end.
    context_.instantiationNeeded = true;
    if (tempVarDepth_ >= cutOffSizes_.maxObjectLevel) {
        setSaveToK_False(kTooManyLevels);
    } else {
        ++tempVarDepth_;
        const std::uint64_t depth = tempVarDepth_;
        context_.objectLevel = context_.cellLevel = context_.structLevel = 0;
        writeTheVar(value);
        assert(tempVarDepth_ == depth);  // temporaries inside it have ended
        (void)depth;
        --tempVarDepth_;
    }
    context_.varName = savedName;
    context_.objectLevel = objectLevel;
    context_.cellLevel = cellLevel;
    context_.structLevel = structLevel;
    context_.instantiationNeeded = savedInstantiation;
    return index;
}

std::string SaveVarsStream::tempVarName(std::uint64_t index) const {
    return tempVarPrefix_ + "{" + std::to_string(index) + "}";
}

bool SaveVarsStream::acceptTempVar(const vxArray* value, std::uint64_t& index) {
    const SaveVarsTemp* t = getTempVarDataObject(value);
    if (!t || t->maker != this || t->variableSerial != variableSerial_ || t->tempVarIndex < 1 ||
        t->tempVarIndex > tempVarCounter_) {
        setSaveToK_False(kCustomizationError, catalogueText("SaveVarsStreamForeignTempVar", {context_.directVarName}));
        return false;
    }
    index = t->tempVarIndex;
    assert(index >= 1 && index <= tempVarCounter_);
    return true;
}

void SaveVarsStream::writeArgumentList(const std::vector<const vxArray*>& args, std::uint64_t firstPosition,
                                       StatementStream& stmt) {
    stmt.append("(");
    std::size_t indent = stmt.size();
    if (indent >= textWidth() / 2 + 1) indent = 2;
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < args.size(); ++i) {
        writeMethodCallArgument(args[i], firstPosition + i, lineStart, indent, stmt);
        if (i + 1 < args.size()) {
            stmt.append(", ");
            if (stmt.size() - lineStart > textWidth()) {
                stmt.append("...\n");
                lineStart = stmt.size();
                writeIndent(stmt, indent);
            }
        }
    }
    stmt.append(");");
}

void SaveVarsStream::writeMethodCallArgument(const vxArray* value, std::uint64_t position, std::size_t& lineStart,
                                             std::size_t indent, StatementStream& stmt) {
    if (isTempVar(value)) {
        std::uint64_t index = 0;
        if (acceptTempVar(value, index)) stmt.append(tempVarName(index));
        return;
    }
    if (writeInlineValue(value, stmt, lineStart, indent)) return;
    // Anything else is built in a temporary first; its statements come before the call. A
    // temporary is always a new value, so it is constructed whatever the caller writes.
    const std::uint64_t index = getNextTempVarIndex();
    const std::string savedName = context_.varName;
    const std::string savedDirectName = context_.directVarName;
    const bool savedInstantiation = context_.instantiationNeeded;
    stmt.append(tempVarName(index));
    context_.varName = tempVarName(index);
    context_.directVarName = savedDirectName + ".MethodArg" + std::to_string(position + 1);
    tempVarEverUsed_ = true;
    context_.instantiationNeeded = true;
    writeTheVar(value);
    context_.instantiationNeeded = savedInstantiation;
    context_.varName = savedName;
    context_.directVarName = savedDirectName;
}

}  // namespace SaveVars
