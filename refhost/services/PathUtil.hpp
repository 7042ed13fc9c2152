// Path helpers shared by the reference host's services (POSIX paths, "/" as separator).
#pragma once

#include <string>

namespace kalvex {

std::string homeFolder();     // $HOME, or "/" when it is not set
std::string currentFolder();  // the process's current folder
// An absolute path with repeated slashes, "." and ".." resolved lexically; no trailing slash
// except for the root itself.
std::string normalizeAbsolute(const std::string& path);
// The full path of a file name: relative names from the current folder, "~" and "~/..." from
// $HOME, then normalised as above.
std::string expandPath(const std::string& name);

}  // namespace kalvex
