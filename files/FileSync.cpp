// Syncs, writeback and holds on POSIX (sync_file_range where Linux has it), without threads.
#include "files/FileSync.hpp"

#include "files/FileFailure.hpp"

#include <cerrno>
#include <chrono>

#include <fcntl.h>
#include <stdio_ext.h>
#include <unistd.h>

namespace SaveVars::files {

namespace {

// Hands the data of the whole file to the disk without waiting for it.
void beginWriteOut(int fd) {
#ifdef __linux__
    (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#else
    (void)fd;
#endif
}

// What has been handed to the disk of the file written last. Asking for the stream's position
// costs a system call, so it is done at most once a millisecond.
struct WritebackState {
    std::FILE* file = nullptr;
    off_t started = 0;  // the pages before this position are being written or on the disk
    std::chrono::steady_clock::time_point checked{};
};
thread_local WritebackState writeback;

constexpr off_t kWritebackChunk = off_t{1} << 20;

}  // namespace

bool syncDescriptor(int fd) {
    if (::fsync(fd) == 0) return true;
    // A file system that cannot sync is not a disk error.
    if (errno == EIO || errno == ENOSPC || errno == EDQUOT) return recordFailure("");
    return true;
}

bool syncFile(std::FILE* file) {
    if (!file || std::fflush(file) != 0 || std::ferror(file)) return recordFailure("", errno ? errno : EIO);
    return syncDescriptor(::fileno(file));
}

void syncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

struct PendingSync {
    int fd = -1;
    bool folder = false;  // a folder's descriptor of its own, closed when the sync is done
    int error = 0;        // a failure met before the wait
};

PendingSync* startSync(std::FILE* file) {
    auto* sync = new PendingSync;
    if (file == writeback.file) writeback.file = nullptr;  // written to the end
    if (!file || std::fflush(file) != 0 || std::ferror(file)) {
        sync->error = errno ? errno : EIO;
        return sync;
    }
    sync->fd = ::fileno(file);
    beginWriteOut(sync->fd);
    return sync;
}

PendingSync* startSyncDescriptor(int fd) {
    auto* sync = new PendingSync;
    sync->fd = fd;
    if (fd >= 0) beginWriteOut(fd);
    return sync;
}

PendingSync* startSyncFolder(const std::string& folder) {
    auto* sync = new PendingSync;
    sync->folder = true;
    sync->fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return sync;
}

bool finishSync(PendingSync* sync) {
    if (!sync) return true;
    bool ok = true;
    if (sync->error != 0) {
        ok = recordFailure("", sync->error);
    } else if (sync->fd >= 0) {
        const bool synced = syncDescriptor(sync->fd);
        ok = sync->folder || synced;
    }
    if (sync->folder && sync->fd >= 0) ::close(sync->fd);
    delete sync;
    return ok;
}

void abandonSync(PendingSync* sync) {
    if (!sync) return;
    if (sync->folder && sync->fd >= 0) ::close(sync->fd);
    delete sync;
}

void startWriteback(std::FILE* file) {
#ifdef __linux__
    if (!file) return;
    const auto now = std::chrono::steady_clock::now();
    if (file == writeback.file && now - writeback.checked < std::chrono::milliseconds(1)) return;
    writeback.checked = now;
    // The position less what still waits in the stream's buffer: what the system has.
    const off_t at = ::ftello(file) - static_cast<off_t>(::__fpending(file));
    if (file != writeback.file || at < writeback.started) {
        writeback.file = file;
        writeback.started = 0;
    }
    if (at < 0 || at - writeback.started < kWritebackChunk) return;
    const int fd = ::fileno(file);
    if (fd < 0) return;
    // Whole pages only: the page being written to would be written twice.
    const off_t end = at & ~off_t{4095};
    if (::sync_file_range(fd, writeback.started, end - writeback.started, SYNC_FILE_RANGE_WRITE) != 0) return;
    writeback.started = end;
#else
    (void)file;
#endif
}

bool truncateStream(std::FILE* file, long long length) {
    if (!file || length < 0 || std::fflush(file) != 0) return recordFailure("", errno ? errno : EINVAL);
    if (::ftruncate(::fileno(file), static_cast<off_t>(length)) != 0) return recordFailure("");
    return ::fseeko(file, static_cast<off_t>(length), SEEK_SET) == 0 || recordFailure("");
}

struct FileHold {
    int fd = -1;
};

FileHold* holdFile(const std::string& path) {
    // A descriptor that only names the file needs no permission to read it.
#ifdef O_PATH
    const int fd = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
#else
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
#endif
    if (fd < 0) return nullptr;
    return new FileHold{fd};
}

void release(FileHold* hold) {
    if (!hold) return;
    ::close(hold->fd);
    delete hold;
}

}  // namespace SaveVars::files
