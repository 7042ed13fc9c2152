// The line buffer: lines of a script on their way to the file, filled by the per-variable writer
// and by the driver.
#pragma once

#include "generator/StatementList.hpp"

#include <cstdio>
#include <string>

namespace SaveVars {

// One entry per line (an entry may contain line breaks of its own).
using LineBuffer = StatementList;

// Writes each line followed by a line feed, empties the list, and raises
// KALVEX:savevars:SaveVarsKFileWriteError when the file reports an error.
void writeLines(std::FILE* file, LineBuffer& lines);

}  // namespace SaveVars
