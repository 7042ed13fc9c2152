// Writing one workspace variable: as code, or as its assignment from the KVD-file.
#pragma once

#include "generator/LineBuffer.hpp"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct vxArray;

namespace SaveVars {

class SaveVarsStream;

// Where the variables of one script go: the open script file, its line buffer, and the names
// of the variables written as code, of those to be saved to the KVD-file, and of those with a
// run-time property that was not written.
struct ScriptOutput {
    std::FILE* file = nullptr;
    LineBuffer lines;
    std::vector<std::string> writtenNames;
    std::vector<std::string> kvdNames;
    std::vector<std::string> runTimePropertyNames;
};

// Runs the generator on one variable and writes its statements to the script, or the line that
// assigns it from saveVarsKvd with the refusal text; adds its name to the lists. Returns true
// when written as code.
bool saveOneVariable(SaveVarsStream& gen, ScriptOutput& out, const vxArray* value, const std::string& name);

// One variable's lines, made but not yet written.
struct VariableCode {
    std::string name;
    const vxArray* value = nullptr;  // borrowed from the workspace
    bool asCode = false;             // false: the lines assign it from saveVarsKvd
    LineBuffer lines;
    // The first knownStatements lines call exactly knownNames (the generator knew them; see
    // SaveVarsStream::getKnownStatementCount); the others have to be read.
    std::size_t knownStatements = 0;
    std::vector<std::string> knownNames;
    std::uint64_t serial = 0;  // the generator's count of the variable, as in its reference table
};

// Runs the generator on one variable (saveOneVariable without the writing). With
// throughTemporary the statements build the value in "saveVarsTmp{1}", which a last statement
// copies to the variable, so that code which calls a function of the variable's name still
// reaches the function.
VariableCode generateVariable(SaveVarsStream& gen, const vxArray* value, const std::string& name,
                              std::vector<std::string>& runTimePropertyNames, bool throughTemporary = false);
// Makes the variable one line that assigns it from saveVarsKvd, with the reason as comment.
void sendToKvdFile(VariableCode& code, const std::string& reason);
// Writes the lines to the script and adds the name to the written or the KVD-file names.
void writeVariable(ScriptOutput& out, VariableCode& code);

// "<2x3 double> ": the size and class of a value, the start of every refusal text.
std::string valueDescription(const vxArray* value);

// The refusal text of the current variable: "<1x1 function_handle> " and the message.
std::string getUnsupportedCaseViolationTxt(const SaveVarsStream& gen, const vxArray* value,
                                           const std::string& name);

// True when some UTF-16 unit of a char array is 128 or more.
bool doesArrayContainUnicode(const vxArray* chars);

}  // namespace SaveVars
