// How the file layer reports a failure: an operation that fails returns false (or null, or -1)
// and records the error number together with the path it was working on as the thread's last
// failure. The commit quotes lastFailureText() in its messages, so that they name the real cause
// (too many open files, a full disk, no permission) and the file it concerned.
#pragma once

#include <string>

namespace SaveVars::files {

struct FileFailure {
    int error = 0;     // the error number; 0 when nothing failed yet
    std::string path;  // the file or folder the failed operation was about, as bytes
};

// Records `error` (errno when not given) for `path` as the thread's last failure; returns false,
// so that `return recordFailure(path);` ends an operation that failed.
bool recordFailure(const std::string& path);
bool recordFailure(const std::string& path, int error);
const FileFailure& lastFailure();

// The cause in words: "too many open files", "the disk is full", "permission denied", ...
std::string causeText(int error);
// The last failure's cause; "unknown error" when nothing has failed.
std::string lastFailureText();

}  // namespace SaveVars::files
