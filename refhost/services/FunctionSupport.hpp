// Helpers shared by the file and session functions of the reference host: argument checks,
// texts, results, and the resolution of file names and wildcards.
#pragma once

#include "refhost/core/Arguments.hpp"
#include "refhost/core/Wildcards.hpp"

#include <string>
#include <vector>

namespace kalvex::services {

// fail, isText and isStringScalar come from the shared helper layer.
using kalvex::fail;
using kalvex::isStringScalar;
using kalvex::isText;

// The text of an argument as a file name: path bytes (refhost/core/Utf.hpp), so that a
// byte of a name that is not valid UTF-8 comes back as itself; "" when a is not text.
std::string textOf(const vxArray& a);

// The file functions' own count checks ("notEnoughInputs", "tooManyInputs", "tooManyOutputs"),
// which also say how many arguments are allowed.
void checkInputs(const std::string& fn, const Args& args, std::size_t minCount, std::size_t maxCount);
void checkOutputs(const std::string& fn, const CallContext& ctx, int maxCount);

// The text of argument number `position` (1-based), or an error naming fn.
std::string requireText(const std::string& fn, const Args& args, std::size_t position);

vxArray charResult(const std::string& utf8);  // '' (0x0) for the empty text
vxArray stringResult(const std::string& utf8);

// The path a file function works on: "~" and "~/" from $HOME, relative names from the current
// folder, resolved lexically. A leading ".\" (the current-folder prefix written with a
// backslash) is dropped first, so ".\name" means "name" and ".\/abs/path" means "/abs/path".
std::string resolvePath(const std::string& name);

// The existing entries that a name with wildcards in its last part selects, as full paths,
// sorted by name. "." and ".." are never selected by a wildcard.
std::vector<std::string> expandWildcard(const std::string& resolved);

}  // namespace kalvex::services
