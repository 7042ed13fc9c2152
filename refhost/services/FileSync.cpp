// Getting files to the disk for saveVariablesToScript: syncs now and syncs begun beside the
// caller, writeback and flushes started while a file is still being written, and the freeing of
// a replaced file after the caller has stopped waiting. The waits happen on threads of their
// own, so that the caller's thread goes on while the disk works.
#include "host/services.hpp"
#include "refhost/core/Utf.hpp"
#include "refhost/services/FileErrors.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <stdio_ext.h>
#include <unistd.h>

using kalvex::pathBytes;
using kalvex::services::recordFileError;

namespace {

// 0, or the error of a sync that failed for a reason of the disk.
int syncDescriptor(int fd) {
    if (::fsync(fd) == 0) return 0;
    // A file system that cannot sync is not a disk error.
    return errno == EIO || errno == ENOSPC || errno == EDQUOT ? errno : 0;
}

// Work nobody waits for (a flush ahead of the file's own sync, the freeing of a replaced file)
// runs on threads of their own. The process waits for them when it ends, so that it leaves no
// work half done; a child made by fork starts with none.
std::atomic<int> backgroundRunning{0};

struct BackgroundWork {
    BackgroundWork() {
        ::pthread_atfork(nullptr, nullptr, [] { backgroundRunning.store(0); });
    }
    ~BackgroundWork() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (backgroundRunning.load() > 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

void runInBackground(std::function<void()> work) {
    static BackgroundWork waitAtExit;
    backgroundRunning.fetch_add(1);
    try {
        std::thread([work] {
            work();
            backgroundRunning.fetch_sub(1);
        }).detach();
    } catch (const std::system_error&) {
        work();  // no thread to be had: here and now
        backgroundRunning.fetch_sub(1);
    }
}

// A descriptor of its own for the file behind fd, opened anew rather than duplicated: an error
// of the disk is reported once to each open file, so a flush in the background must not be the
// one that hears it in place of the file's own sync. -1 when the file cannot be opened again.
int reopenForFlush(int fd) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int access : {O_RDONLY, O_WRONLY}) {
        const int own = ::open(self.c_str(), access | O_CLOEXEC);
        if (own >= 0) return own;
    }
    return -1;
}

// What has been handed to the disk of the file written last. Asking for the stream's position
// costs a system call, so it is done at most once a millisecond. Beside the writeback, a flush of
// what has been written so far runs in the background (one at a time), so that the flush of the
// device cache that ends the file's sync finds little left to push.
struct WritebackState {
    std::FILE* file = nullptr;
    off_t started = 0;  // the pages before this position are being written or on the disk
    off_t flushed = 0;  // what had been handed to the disk when the last flush began
    std::chrono::steady_clock::time_point checked{};
    std::shared_ptr<std::atomic<bool>> flushing = std::make_shared<std::atomic<bool>>(false);
};
thread_local WritebackState writeback;

constexpr off_t kWritebackChunk = off_t{1} << 20;
constexpr off_t kFlushChunk = off_t{4} << 20;

void startFlush(int fd) {
    if (writeback.flushing->load()) return;
    const int own = reopenForFlush(fd);
    if (own < 0) return;
    writeback.flushing->store(true);
    writeback.flushed = writeback.started;
    runInBackground([own, flushing = writeback.flushing] {
        (void)::fdatasync(own);  // the file's own sync hears of any error
        ::close(own);
        flushing->store(false);
    });
}

}  // namespace

bool ioSyncFile(std::FILE* file) {
    if (!file || std::fflush(file) != 0 || std::ferror(file)) return recordFileError();
    if (const int error = syncDescriptor(::fileno(file))) {
        errno = error;
        return recordFileError();
    }
    return true;
}

// A sync running on a thread of its own: each waits for the disk, so several at once cost about
// as much as one.
struct ioPendingSync {
    std::thread worker;
    int error = 0;
    int folder = -1;  // a folder's descriptor, closed when the sync is done
};

namespace {

ioPendingSync* startSync(ioPendingSync* sync, int fd) {
    try {
        sync->worker = std::thread([sync, fd] { sync->error = syncDescriptor(fd); });
    } catch (const std::system_error&) {
        sync->error = syncDescriptor(fd);  // no thread to be had: here and now
    }
    return sync;
}

}  // namespace

ioPendingSync* ioStartSync(std::FILE* file) {
    auto* sync = new ioPendingSync;
    if (file == writeback.file) writeback.file = nullptr;  // written to the end
    if (!file || std::fflush(file) != 0 || std::ferror(file)) {
        sync->error = errno ? errno : EIO;
        return sync;
    }
    return startSync(sync, ::fileno(file));
}

ioPendingSync* ioStartSyncFolder(const std::u16string& folder) {
    auto* sync = new ioPendingSync;
    sync->folder = ::open(pathBytes(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (sync->folder < 0) return sync;
    startSync(sync, sync->folder);
    return sync;
}

bool ioFinishSync(ioPendingSync* sync) {
    if (!sync) return true;
    if (sync->worker.joinable()) sync->worker.join();
    const bool ok = sync->folder >= 0 || sync->error == 0;
    if (sync->folder >= 0) ::close(sync->folder);
    if (!ok) {
        errno = sync->error;
        recordFileError();
    }
    delete sync;
    return ok;
}

void ioStartWriteback(std::FILE* file) {
#ifdef __linux__
    if (!file) return;
    const auto now = std::chrono::steady_clock::now();
    if (file == writeback.file && now - writeback.checked < std::chrono::milliseconds(1)) return;
    writeback.checked = now;
    // The position less what still waits in the stream's buffer: what the system has.
    const off_t at = ::ftello(file) - static_cast<off_t>(::__fpending(file));
    if (file != writeback.file || at < writeback.started) {
        writeback.file = file;
        writeback.started = writeback.flushed = 0;
    }
    if (at < 0 || at - writeback.started < kWritebackChunk) return;
    const int fd = ::fileno(file);
    if (fd < 0) return;
    // Whole pages only: the page being written to would be written twice.
    const off_t end = at & ~off_t{4095};
    if (::sync_file_range(fd, writeback.started, end - writeback.started, SYNC_FILE_RANGE_WRITE) != 0) return;
    writeback.started = end;
    if (writeback.started - writeback.flushed >= kFlushChunk) startFlush(fd);
#else
    (void)file;
#endif
}

bool ioTruncateStream(std::FILE* file, long long length) {
    if (!file || length < 0 || std::fflush(file) != 0) return recordFileError();
    if (::ftruncate(::fileno(file), static_cast<off_t>(length)) != 0) return recordFileError();
    return ::fseeko(file, static_cast<off_t>(length), SEEK_SET) == 0 || recordFileError();
}

void ioSyncFolder(const std::u16string& folder) {
    const int fd = ::open(pathBytes(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

struct ioFileHold {
    int fd = -1;
};

ioFileHold* ioHoldFile(const std::u16string& path) {
    // A descriptor that only names the file needs no permission to read it.
#ifdef O_PATH
    const int fd = ::open(pathBytes(path).c_str(), O_PATH | O_CLOEXEC);
#else
    const int fd = ::open(pathBytes(path).c_str(), O_RDONLY | O_CLOEXEC);
#endif
    if (fd < 0) {
        recordFileError();
        return nullptr;
    }
    return new ioFileHold{fd};
}

void ioReleaseInBackground(ioFileHold* hold) {
    if (!hold) return;
    const int fd = hold->fd;
    delete hold;
    // The last close of a file without a name frees its blocks, on the thread that closes it.
    runInBackground([fd] { ::close(fd); });
}
