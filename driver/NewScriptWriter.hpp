// Writing a new script (Create mode): the header, the KVD-file load statement and every
// selected variable.
#pragma once

#include "driver/SaveCall.hpp"
#include "driver/LineBuffer.hpp"

#include <cstdio>
#include <set>
#include <string>

namespace SaveVars {

// Writes the whole script to call.out.file. When no variable was refused, the load statement
// is blanked and the old KVD-file is marked for deletion; otherwise the clear statement ends
// the script.
void writeCreateBody(SaveCall& call);

// Makes the code of the selected variables (only those not found in the script when
// onlyNotFound is set), arranges it so that no variable hides a function from code that calls it
// (assignedBefore: the names the script assigns before them), and writes each variable followed
// by an empty line.
void writeVariables(SaveCall& call, const std::set<std::string>& assignedBefore, bool onlyNotFound = false);

// One empty line through the line buffer.
void writeEmptyLine(std::FILE* file, LineBuffer& lines);

}  // namespace SaveVars
