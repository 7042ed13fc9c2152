// Where the variables of one script go: the open script file, its line buffer, and the name
// lists the call returns and reports.
#pragma once

#include "driver/LineBuffer.hpp"
#include "generator/SaveOneVariable.hpp"

#include <cstdio>
#include <string>
#include <vector>

namespace SaveVars {

// The open script file, its line buffer, and the names of the variables written as code, of
// those to be saved to the KVD-file, and of those with a run-time property that was not written.
struct ScriptOutput {
    std::FILE* file = nullptr;
    LineBuffer lines;
    std::vector<std::string> writtenNames;
    std::vector<std::string> kvdNames;
    std::vector<std::string> runTimePropertyNames;
};

// Writes the variable's lines (made by saveOneVariable) to the script and adds its name to the
// written or the KVD-file names.
void writeVariable(ScriptOutput& out, VariableCode& code);

}  // namespace SaveVars
