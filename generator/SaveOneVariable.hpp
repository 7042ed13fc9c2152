// Writing one workspace variable: as code, or as its assignment from the KVD-file.
#pragma once

#include "generator/LineBuffer.hpp"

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

// The refusal text of the current variable: "<1x1 function_handle> " and the message.
std::string getUnsupportedCaseViolationTxt(const SaveVarsStream& gen, const vxArray* value,
                                           const std::string& name);

// True when some UTF-16 unit of a char array is 128 or more.
bool doesArrayContainUnicode(const vxArray* chars);

}  // namespace SaveVars
