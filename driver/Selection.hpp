// Which workspace variables a call writes, and the file names derived from the file name.
#pragma once

#include "driver/CmdLineArguments.hpp"
#include "generator/Outcome.hpp"
#include "generator/SaveVarsBasics.hpp"
#include "host/vxarray.hpp"
#include "host/workspace.hpp"

#include <memory>
#include <string>
#include <vector>

namespace SaveVars {

// One variable of the caller's workspace chosen for writing. The value is the driver's own
// reference, taken when the variables were selected: code that runs during the call (a class
// author's method that adds or clears variables) cannot leave it dangling.
struct SelectedVariable {
    std::string name;                // UTF-8
    const vxArray* value = nullptr;  // what held refers to
    bool foundInScript = false;      // set while an existing script is rewritten
    std::shared_ptr<const vxArray> held{};
};

// Appends the non-empty texts of the cell to the names list; position is the 0-based index of
// the cell among the inputs.
void readNameCell(const vxArray* cell, int position, const KALVEXSaveVarsCmdLineArguments& args,
                  std::vector<std::string>& names);

// Lists the caller's workspace and matches the names (patterns when regExp is set). A name that
// fails is reported with the host's own error.
ShallowVariableVector selectVariables(const std::u16string& expandedFileName, bool regExp,
                                      const std::vector<std::string>& names);

std::vector<SelectedVariable> toSelectedVariables(const ShallowVariableVector& selection);

// Reads the script name from the expanded file name; fails, saying which rule the name breaks,
// when the extension is not ".k" or empty, when the name is not a valid variable name, or when a
// selected variable has that name.
Outcome checkScriptName(std::u16string& scriptName, const std::u16string& expandedFileName,
                        const std::vector<SelectedVariable>& selected);

struct ScriptFileNames {
    std::u16string basePath;    // expanded file name without a trailing ".k"
    std::u16string scriptName;  // name part
    std::u16string scriptPath;  // basePath + ".k"
    std::u16string kvdPath;     // basePath + ".kvd"
};

// Derives the file names and checks them against the variables
// (KALVEX:savevars:SaveVarsVariableNameCollision, SaveVarsNoSaveTempVariables).
ScriptFileNames deriveFileNames(const std::u16string& expandedFileName, const std::vector<SelectedVariable>& selected);

}  // namespace SaveVars
