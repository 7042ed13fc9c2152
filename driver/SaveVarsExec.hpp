// One call of saveVariablesToScript, from the argument checks to the last clean-up.
#pragma once

#include "host/vxarray.hpp"

#include <string>
#include <vector>

namespace SaveVars {

class SaveVarsStream;

// Runs one call with the given generator. plhs has room for max(nlhs, 1) results; the inputs
// are borrowed.
void saveVarsExec(SaveVarsStream* gen, int nlhs, vxArray** plhs, int nrhs, const vxArray* const* prhs);

// An N-by-1 cell array of char rows; KALVEX:legacy_two_part:nomem when it cannot be made.
vxArray* namesToCell(const std::vector<std::string>& names);

}  // namespace SaveVars
