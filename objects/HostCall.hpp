// Running host-language functions by name, with their failure turned into a text.
#pragma once

#include "generator/Outcome.hpp"
#include "host/vxarray.hpp"

#include <string>

namespace SaveVars {

// Calls the host function `name` through the interpreter. A failed call gives its error text
// (never empty); nothing is raised. Output arrays become the caller's; the slots are set to null
// first, so a failed call leaves them null.
Outcome callHostFunction(int nlhs, vxArray** plhs, int nrhs, const vxArray* const* prhs, const char* name);

// Text of a char array result, "" for anything else.
std::string textOfResult(const vxArray* a);

}  // namespace SaveVars
