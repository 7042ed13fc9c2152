// The parts of a path ("/" as separator): the file name at its end and the folder before it.
#pragma once

#include <string>

namespace kalvex {

// "/a/b/c.k" -> "c.k"; a path without "/" is a file name already.
std::string fileNameOf(const std::string& path);
// "/a/b/c.k" -> "/a/b"; "/c.k" -> "/"; "c.k" -> ".".
std::string folderOf(const std::string& path);

}  // namespace kalvex
