// Seams for fault tests: how the stream over a newly created script version is made, and how a
// finished file is renamed into place. Tests put failing versions there to check that a failed
// call leaves the old files alone and no temporary file behind.
#pragma once

#include <cstdio>

namespace SaveVars::faultinjection {

// Makes a writable stream over the open file descriptor fd and takes ownership of it (closing
// the stream closes fd). Null when the stream cannot be made.
using StreamOpener = std::FILE* (*)(int fd);
// Renames a file like rename(2): 0 on success, -1 with errno set on failure.
using Renamer = int (*)(const char* from, const char* to);

// Each setter replaces the function (null restores the default) and returns the previous one.
StreamOpener setScriptStreamOpener(StreamOpener opener);
Renamer setRenamer(Renamer renamer);

}  // namespace SaveVars::faultinjection
