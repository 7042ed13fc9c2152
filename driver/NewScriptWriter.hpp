// Writing a new script (Create mode): the header, the KVD-file load statement and every
// selected variable.
#pragma once

#include "driver/SaveCall.hpp"
#include "generator/LineBuffer.hpp"

#include <cstdio>

namespace SaveVars {

// Writes the whole script to call.out.file. When no variable was refused, the load statement
// is blanked and the old KVD-file is marked for deletion; otherwise the clear statement ends
// the script.
void writeCreateBody(SaveCall& call);

// One empty line through the line buffer.
void writeEmptyLine(std::FILE* file, LineBuffer& lines);

}  // namespace SaveVars
