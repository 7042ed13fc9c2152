// Variables named like functions. A variable hides the function of its name from every later
// statement of the script, so code that calls `cell` or `uint8` fails once a variable of that
// name exists. Before the variables of a script are written, arrangeVariables makes them safe
// to run one after the other:
// - a variable whose own statements call its name after they have assigned it is made again
//   through the temporary "saveVarsTmp{1}";
// - a variable whose code calls a name that the script assigns before it goes to the KVD-file;
// - the variables are ordered so that each is assigned only after all code calling its name;
//   without such calls the order stays as it was. Where no such order exists (two variables
//   whose code each calls the other's name), one of them goes to the KVD-file.
#pragma once

#include "generator/SaveOneVariable.hpp"

#include <cstddef>
#include <set>
#include <string>
#include <vector>

namespace SaveVars {

class SaveVarsStream;

// The names the variable's code uses other than the variables it assigns.
std::set<std::string> namesCalledBy(const VariableCode& code);

// True when one of the variable's statements calls its name after an earlier statement (or the
// same one, as its target) has assigned it.
bool callsOwnNameAfterAssigning(const VariableCode& code);

// Arranges the variables (made by saveOneVariable, in the order of the selection) as described
// above; assignedBefore holds the names the script assigns before them. Returns the order in
// which to write them (indexes into codes).
std::vector<std::size_t> arrangeVariables(SaveVarsStream& gen, std::vector<VariableCode>& codes,
                                          const std::set<std::string>& assignedBefore);

// For one variable written in place among others: made again through the temporary when it
// calls its own name, sent to the KVD-file when it calls a name in assignedBefore.
void protectFromHiddenFunctions(SaveVarsStream& gen, VariableCode& code, const std::set<std::string>& assignedBefore);

}  // namespace SaveVars
