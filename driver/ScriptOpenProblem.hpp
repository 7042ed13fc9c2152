// Why a script file cannot be opened or replaced, as a text for the error that says so.
#pragma once

#include <string>

namespace SaveVars {

// The first reason that applies: the script is not a regular file, this user may not write it,
// its folder does not exist or takes no new file; otherwise the system's last error.
std::string scriptOpenProblem(const std::u16string& scriptPath);

}  // namespace SaveVars
