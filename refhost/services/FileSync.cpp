// Syncs of the host's own files on POSIX.
#include "refhost/services/FileSync.hpp"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace kalvex::services {

bool syncFile(std::FILE* file) {
    if (!file || std::fflush(file) != 0 || std::ferror(file)) {
        // ferror can report a failure from an earlier write that left errno at 0, so EIO gives the
        // caller a reason.
        if (errno == 0) errno = EIO;
        return false;
    }
    if (::fsync(::fileno(file)) == 0) return true;
    // Other fsync errors, such as EINVAL where syncing is unsupported, still count as success.
    return !(errno == EIO || errno == ENOSPC || errno == EDQUOT);
}

void syncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

}  // namespace kalvex::services
