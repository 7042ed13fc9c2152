// The lock's wait: another holder makes it wait, say so once, stop when the caller asks and give
// up after its limit, each time leaving the lock file to its holder; a free lock is taken at once.
#include "files/FileLock.hpp"

#include "tests/services/TestFolder.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace SaveVars::files;

TEST(FileLock, AWaitForAnotherHolderStopsWhenAskedAndGivesUpAtItsLimit) {
    TestFolder folder;
    const std::string path = folder / "TMP_s.lock";
    // Another open file of the lock holds it (flock locks belong to the open file).
    const int holder = ::open(path.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);

    struct Case {
        const char* what;
        int stopAfterLooks;  // -1: never asked to stop
        LockOutcome expected;
    };
    for (const Case c : {Case{"stopped", 3, LockOutcome::Stopped}, Case{"timed out", -1, LockOutcome::TimedOut}}) {
        SCOPED_TRACE(c.what);
        int looks = 0, announced = 0;
        LockWait wait;
        wait.limit = std::chrono::milliseconds(200);
        wait.stopRequested = [&] { return c.stopAfterLooks >= 0 && ++looks >= c.stopAfterLooks; };
        wait.waiting = [&](const std::string& lockPath) {
            ++announced;
            EXPECT_EQ(lockPath, path);
        };
        FileLock* lock = nullptr;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(lockBeside(path, folder.path(), wait, lock), c.expected);
        EXPECT_EQ(lock, nullptr);
        EXPECT_EQ(announced, 1) << "said once";
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        EXPECT_EQ(::access(path.c_str(), F_OK), 0) << "the holder's lock file is left";
    }
    EXPECT_GT(kLockWaitLimit, kLockPollInterval);

    ::close(holder);
    FileLock* lock = nullptr;
    LockWait wait;
    wait.waiting = [](const std::string&) { ADD_FAILURE() << "a free lock needs no wait"; };
    ASSERT_EQ(lockBeside(path, folder.path(), wait, lock), LockOutcome::Held);
    unlock(lock);
    EXPECT_NE(::access(path.c_str(), F_OK), 0) << "the lock file goes with its lock";
}
