// The lock that serialises the saves of one script among processes and threads: a lock file
// beside the script, opened without following a link and without creating anything but a regular
// file of this user. A link, a FIFO or another user's file under the lock's name is refused and
// left as it is. Where the folder takes no new file, the folder itself is locked. A lock held by
// a process that died is released with it.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace SaveVars::files {

// How long a save waits for another process's save of the same script before it gives up.
inline constexpr std::chrono::milliseconds kLockWaitLimit{std::chrono::seconds(120)};
// How often a waiting save looks again (and asks whether it should stop).
inline constexpr std::chrono::milliseconds kLockPollInterval{20};

struct LockWait {
    std::chrono::milliseconds limit = kLockWaitLimit;
    // Asked at every look while the lock is held elsewhere: true stops the wait.
    std::function<bool()> stopRequested;
    // Called once, with the lock file's path, when the lock is held elsewhere and the call waits.
    std::function<void(const std::string& lockPath)> waiting;
};

enum class LockOutcome { Held, Refused, Stopped, TimedOut, Failed };

struct FileLock;
// Takes the lock `lockPath` (beside the script in `folder`). Held: *lock is set. Refused: what
// is at the lock's path is not a regular file of this user. Stopped: wait.stopRequested said so.
// TimedOut: another save held it for longer than wait.limit. Failed: no lock can be taken at all
// (the failure is recorded).
LockOutcome lockBeside(const std::string& lockPath, const std::string& folder, const LockWait& wait, FileLock*& lock);
void unlock(FileLock* lock);  // removes the lock file (when it is still this lock's) and releases it

}  // namespace SaveVars::files
