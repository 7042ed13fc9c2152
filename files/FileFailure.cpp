// The thread's last failure of a file operation and the words for its cause.
#include "files/FileFailure.hpp"

#include <cerrno>
#include <cstring>

namespace SaveVars::files {

namespace {
// Keeps one failure record per thread, overwritten by each new failure and not cleared by a
// success, and turns its error number into words.
thread_local FileFailure last;
}  // namespace

// errno is read here, as an argument, before the string assignment in the other overload could
// change it.
bool recordFailure(const std::string& path) { return recordFailure(path, errno); }

bool recordFailure(const std::string& path, int error) {
    last.error = error;
    last.path = path;
    return false;
}

const FileFailure& lastFailure() { return last; }

std::string causeText(int error) {
    switch (error) {
        case 0: return "unknown error";
        case EMFILE:
        case ENFILE: return "too many open files";
        case ENOSPC: return "the disk is full (no space left on the device)";
        case EDQUOT: return "the disk quota is exhausted";
        case EACCES:
        case EPERM: return "permission denied";
        case EROFS: return "the file system is read-only";
        case EIO: return "an input/output error of the disk";
        // Other numbers get the C library's own wording, which depends on the platform.
        default: return std::strerror(error);
    }
}

std::string lastFailureText() { return causeText(last.error); }

}  // namespace SaveVars::files
