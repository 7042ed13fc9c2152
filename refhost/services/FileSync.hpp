// Getting a file the host wrote to the disk: what `save` needs before and after it renames a
// new KVD-file into place. Paths are bytes.
#pragma once

#include <cstdio>
#include <string>

namespace kalvex::services {

// Flushes the stream and forces its content to the disk; false (errno set) on a write or disk
// error. A file system that cannot sync is not an error.
bool syncFile(std::FILE* file);
// Forces a folder's entries (renames, new and removed files) to the disk.
void syncFolder(const std::string& folder);

}  // namespace kalvex::services
