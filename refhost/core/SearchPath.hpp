// The search path: where a name that is not a variable or a registered function is looked for
// as a file "<name>.k". The folders are, in order: the current folder, the folder of the running
// file, and the folders added with addSearchFolder in the order they were added.
#pragma once

#include <string>
#include <vector>

namespace kalvex {

// Adds a folder at the end of the search path (a folder already there is not added again).
void addSearchFolder(const std::string& folder);
// Puts a folder at the front of the search folders (moving it there when it is on the path).
void addSearchFolderFirst(const std::string& folder);
// Takes a folder off the search path; false when it was not on it.
bool removeSearchFolder(const std::string& folder);
std::vector<std::string> searchFolders();

// The file that a name resolves to on the search path, "" when there is none or when the name
// is not a valid name. A dotted name is looked for in namespace folders: "pkg.Name" is
// "+pkg/Name.k" in one of the folders.
std::string findFile(const std::string& name);

// The folder of the innermost running file, "" when no file is running.
std::string folderOfRunningFile();

}  // namespace kalvex
