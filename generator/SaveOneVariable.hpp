// Writing one workspace variable: as code, or as its assignment from the KVD-file.
#pragma once

#include "generator/StatementList.hpp"

#include <cstdint>
#include <string>
#include <vector>

struct vxArray;

namespace SaveVars {

class SaveVarsStream;

// One variable's lines, made but not yet written.
struct VariableCode {
    std::string name;
    const vxArray* value = nullptr;  // borrowed from the workspace
    bool asCode = false;             // false: the lines assign it from saveVarsKvd
    StatementList lines;
    // The first knownStatements lines call exactly knownNames (the generator knew them; see
    // SaveVarsStream::getKnownStatementCount); the others have to be read.
    std::size_t knownStatements = 0;
    std::vector<std::string> knownNames;
    std::uint64_t serial = 0;  // the generator's count of the variable, as in its reference table
};

// Runs the generator on one variable: resets it, writes the value and gives its lines, the
// statements when it was written as code and otherwise the line that assigns it from
// saveVarsKvd with the refusal text; a variable with a run-time property that was not written
// is added to runTimePropertyNames. With throughTemporary the statements build the value in
// "saveVarsTmp{1}", which a last statement copies to the variable, so that code which calls a
// function of the variable's name still reaches the function. The driver writes the lines
// (driver/ScriptOutput.hpp) once the variables are arranged.
VariableCode saveOneVariable(SaveVarsStream& gen, const vxArray* value, const std::string& name,
                             std::vector<std::string>& runTimePropertyNames, bool throughTemporary = false);
// Makes the variable one line that assigns it from saveVarsKvd, with the reason as comment.
void sendToKvdFile(VariableCode& code, const std::string& reason);

// "<2x3 double> ": the size and class of a value, the start of every refusal text.
std::string valueDescription(const vxArray* value);

// The refusal text of the current variable: "<1x1 function_handle> " and the message.
std::string getUnsupportedCaseViolationTxt(const SaveVarsStream& gen, const vxArray* value,
                                           const std::string& name);

// True when some UTF-16 unit of a char array is 128 or more.
bool doesArrayContainUnicode(const vxArray* chars);

}  // namespace SaveVars
