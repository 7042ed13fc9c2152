// Running host-language functions by name, with their failure turned into a text.
#pragma once

#include "host/vxarray.hpp"

#include <string>

namespace SaveVars {

// Calls the host function `name` through the interpreter. Returns the error text of a failed
// call and the empty text on success; nothing is raised. Output arrays become the caller's;
// the slots are set to null first, so a failed call leaves them null.
std::string callHostFunction(int nlhs, vxArray** plhs, int nrhs, const vxArray* const* prhs, const char* name);

// Text of a char array result, "" for anything else.
std::string textOfResult(const vxArray* a);

}  // namespace SaveVars
