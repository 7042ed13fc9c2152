// The path rules of the reference host (POSIX paths, "/" as separator): the parts of a path,
// the home and current folders, and the full path of a file name.
#pragma once

#include <string>

namespace kalvex {

// "/a/b/c.k" -> "c.k"; a path without "/" is a file name already.
std::string fileNameOf(const std::string& path);
// "/a/b/c.k" -> "/a/b"; "/c.k" -> "/"; "c.k" -> ".".
std::string folderOf(const std::string& path);

std::string homeFolder();     // $HOME, or "/" when it is not set
std::string currentFolder();  // the process's current folder, "/" when it cannot be read
// An absolute path with repeated slashes, "." and ".." resolved lexically; no trailing slash
// except for the root itself.
std::string normalizeAbsolute(const std::string& path);
// The full path of a file name: relative names from the current folder, "~" and "~/..." from
// $HOME, then normalised as above.
std::string expandPath(const std::string& name);

}  // namespace kalvex
