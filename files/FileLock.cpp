// flock on a lock file of this user (or on the folder), taken without blocking and looked at
// again until it is free, the caller asks to stop, or the wait's limit is reached.
#include "files/FileLock.hpp"

#include "files/FileFailure.hpp"

#include <cerrno>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SaveVars::files {

struct FileLock {
    int fd = -1;
    std::string path;  // the lock file to remove on release; empty when the folder is locked
    dev_t device = 0;
    ino_t inode = 0;
};

namespace {

// Takes the flock of fd, waiting as `wait` says.
LockOutcome waitForLock(int fd, const std::string& lockPath, const LockWait& wait) {
    const auto start = std::chrono::steady_clock::now();
    bool announced = false;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return LockOutcome::Held;
        if (errno != EWOULDBLOCK && errno != EINTR) return recordFailure(lockPath), LockOutcome::Failed;
        if (!announced) {
            announced = true;
            if (wait.waiting) wait.waiting(lockPath);
        }
        if (wait.stopRequested && wait.stopRequested()) return LockOutcome::Stopped;
        if (std::chrono::steady_clock::now() - start >= wait.limit) return LockOutcome::TimedOut;
        std::this_thread::sleep_for(kLockPollInterval);
    }
}

}  // namespace

LockOutcome lockBeside(const std::string& lockPath, const std::string& folder, const LockWait& wait, FileLock*& lock) {
    lock = nullptr;
    // flock locks belong to the open file, so threads of one process exclude each other too,
    // and the kernel releases them when the holder dies. The lock file is removed by its
    // holder; a waiter that then holds a removed file tries again with the new one.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        if (fd < 0) {
            // A link (dangling or not) under the lock's name is not followed and not removed.
            if (errno == ELOOP) return recordFailure(lockPath), LockOutcome::Refused;
            struct stat there {};
            if (errno == EACCES && ::lstat(lockPath.c_str(), &there) == 0)  // another user's file
                return recordFailure(lockPath), LockOutcome::Refused;
            if (errno == EACCES || errno == EROFS || errno == ENOENT) break;  // no lock file can be made here
            return recordFailure(lockPath), LockOutcome::Failed;
        }
        struct stat held {};
        if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode) || held.st_uid != ::geteuid()) {
            recordFailure(lockPath, EPERM);
            ::close(fd);
            return LockOutcome::Refused;
        }
        const LockOutcome got = waitForLock(fd, lockPath, wait);
        if (got != LockOutcome::Held) {
            ::close(fd);
            return got;
        }
        struct stat now {};
        if (::lstat(lockPath.c_str(), &now) == 0 && held.st_ino == now.st_ino && held.st_dev == now.st_dev) {
            lock = new FileLock{fd, lockPath, held.st_dev, held.st_ino};
            return LockOutcome::Held;
        }
        ::close(fd);
    }
    // No lock file can be made there (a folder that is not writable): lock the folder.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return recordFailure(folder), LockOutcome::Failed;
    const LockOutcome got = waitForLock(fd, folder, wait);
    if (got != LockOutcome::Held) {
        ::close(fd);
        return got;
    }
    lock = new FileLock{fd, std::string(), 0, 0};
    return LockOutcome::Held;
}

void unlock(FileLock* lock) {
    if (!lock) return;
    struct stat now {};
    // Removed only while it is still the lock file this lock holds.
    if (!lock->path.empty() && ::lstat(lock->path.c_str(), &now) == 0 && now.st_ino == lock->inode &&
        now.st_dev == lock->device)
        ::unlink(lock->path.c_str());
    ::close(lock->fd);  // releases the lock
    delete lock;
}

}  // namespace SaveVars::files
