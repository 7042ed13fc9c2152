// What another user, or a program racing the save, can put where a save looks: planted commit
// journals, lock files that are not locks, links in shared folders, a link swapped in while a
// script is written in place. Each fails with a clear error (or is left alone with a warning)
// and changes nothing outside the script and its KVD-file. Cases that need a second user run as
// root (the files are given to "nobody"); `make test-unprivileged` runs the rest as that user.
#include "PairSupport.hpp"

#include "files/FaultInjection.hpp"

#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace drivertest;

namespace {

constexpr uid_t kOtherUser = 65534;

std::string hex(const std::string& bytes) {
    std::string out;
    char unit[3];
    for (unsigned char c : bytes) {
        std::snprintf(unit, sizeof unit, "%02x", c);
        out += unit;
    }
    return out;
}

// What is at a path, for "left as it is": its kind, owner and content (a link's target).
std::string describeEntry(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return "nothing";
    std::string kind = S_ISLNK(st.st_mode) ? "link to " + std::filesystem::read_symlink(path).string()
                       : S_ISFIFO(st.st_mode) ? "fifo"
                       : S_ISREG(st.st_mode)  ? "file " + std::to_string(st.st_size)
                                              : "other";
    return kind + " of " + std::to_string(st.st_uid);
}

bool isRoot() { return ::geteuid() == 0; }

}  // namespace

class HostileFilesTest : public ScriptPairTest {
protected:
    void SetUp() override {
        ScriptPairTest::SetUp();
        std::filesystem::create_directory(path("victim"));
        for (const char* name : {"important.txt", "rc", "payload"}) writeFile(path("victim/") + name, name);
        setPair(1);
        save(0, pairInputs(script, "Create"));
        oldScript = readFile(script);
        oldKvd = readFile(kvd);
    }

    void expectVictimsAndPairUnchanged() {
        for (const char* name : {"important.txt", "rc", "payload"})
            EXPECT_EQ(readFile(path("victim/") + name), name) << name;
        EXPECT_EQ(readFile(script), oldScript);
        EXPECT_EQ(readFile(kvd), oldKvd);
    }

    bool warned(const char* id, const std::string& naming) const {
        for (const auto& w : warnings())
            if (w.identifier == std::string("KALVEX:savevars:") + id && w.text.find(naming) != std::string::npos)
                return true;
        return false;
    }

    std::string oldScript, oldKvd;
};

TEST_F(HostileFilesTest, APlantedJournalIsObeyedInNothingAndLeftAlone) {
    const std::string journal = path("TMP_results.commit");
    const std::string outside = "kalvex-savevars-commit 2\nscript rename " + hex(path("victim/rc")) + " " +
                                hex(path("victim/payload")) + " " + hex(path("victim/important.txt")) + "\n";
    const std::string ownPattern = "kalvex-savevars-commit 2\nscript rename " + hex(script) + " " +
                                   hex(path("TMP_results.1-0-0123abcd.k.tmp")) + " -\n";
    struct Case {
        const char* what;
        bool needsRoot;
        std::function<void()> plant;
    };
    const Case cases[] = {
        {"naming files outside the pair", false, [&] { writeFile(journal, outside); }},
        {"of another user", true,
         [&] {
             writeFile(journal, ownPattern);
             ASSERT_EQ(::chown(journal.c_str(), kOtherUser, kOtherUser), 0);
         }},
        {"a FIFO", false, [&] { ASSERT_EQ(::mkfifo(journal.c_str(), 0600), 0); }},
        {"a link to /dev/zero", false, [&] { std::filesystem::create_symlink("/dev/zero", journal); }},
        {"too large for a journal", false, [&] { writeFile(journal, outside + std::string(100000, '\n')); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && !isRoot()) continue;
        c.plant();
        const std::string planted = describeEntry(journal);
        setPair(2);
        // A save that needs the journal's name fails and says why; one that replaces the script
        // by a rename alone goes on. Both warn about the file and leave it.
        const HostUserError e = failure(0, pairInputs(script, "Create"));
        EXPECT_EQ(e.identifier(), "KALVEX:savevars:SaveVarsKFileRename") << e.text();
        EXPECT_NE(e.text().find(journal), std::string::npos) << e.text();
        EXPECT_TRUE(warned("SaveVarsJournalIgnored", journal));
        expectVictimsAndPairUnchanged();
        save(0, {txt(path("other.k")), txt("tag")});
        EXPECT_EQ(describeEntry(journal), planted) << "left as it is";
        std::filesystem::remove(journal);
        std::filesystem::remove(path("other.k"));
    }
}

TEST_F(HostileFilesTest, ALockThatIsNotALockOfTheSaverIsRefusedAndLeftAlone) {
    const std::string lock = path("TMP_results.lock");
    std::filesystem::create_directory(path("elsewhere"));
    struct Case {
        const char* what;
        bool needsRoot;
        std::function<void()> plant;
    };
    const Case cases[] = {
        {"a dangling link", false, [&] { std::filesystem::create_symlink(path("elsewhere/made"), lock); }},
        {"a link to a file", false, [&] { std::filesystem::create_symlink(path("victim/rc"), lock); }},
        {"a FIFO", false, [&] { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); }},
        {"another user's file", true,
         [&] {
             writeFile(lock, "");
             ASSERT_EQ(::chown(lock.c_str(), kOtherUser, kOtherUser), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && !isRoot()) continue;
        c.plant();
        const std::string planted = describeEntry(lock);
        setPair(2);
        const HostUserError e = failure(0, pairInputs(script, "Create"));
        EXPECT_EQ(e.identifier(), "KALVEX:savevars:SaveVarsKFileOpenW") << e.text();
        EXPECT_NE(e.text().find(lock), std::string::npos) << e.text();
        EXPECT_EQ(describeEntry(lock), planted) << "left as it is";
        EXPECT_FALSE(std::filesystem::exists(path("elsewhere/made"))) << "nothing made through the link";
        expectVictimsAndPairUnchanged();
        std::filesystem::remove(lock);
    }
    // The saver's own lock file, left by a save that died, is a lock.
    writeFile(lock, "");
    setPair(3);
    save(0, pairInputs(script, "Create"));
    EXPECT_FALSE(std::filesystem::exists(lock));
}

// Links in a folder that other users may write are followed only when they belong to the saver
// or to the folder's owner; another user's link, dangling or not, is refused and nothing is
// written through it.
TEST_F(HostileFilesTest, LinksInASharedFolderAreFollowedOnlyWhenTheSaverMayTrustThem) {
    const std::string shared = path("shared");
    std::filesystem::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    struct Case {
        const char* what;
        const char* target;
        bool ofAnotherUser, followed;
    };
    const Case cases[] = {
        {"another user's link", "victim/rc", true, false},
        {"another user's dangling link", "victim/made.k", true, false},
        {"the saver's own link", "victim/mine.k", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.ofAnotherUser && !isRoot()) continue;
        const std::string link = shared + "/saved.k";
        std::filesystem::create_symlink(path(c.target), link);
        if (c.ofAnotherUser) {
            ASSERT_EQ(::lchown(link.c_str(), kOtherUser, kOtherUser), 0);
        }
        if (c.followed) {
            save(0, {txt(link), txt("tag")});
            EXPECT_NE(readFile(path(c.target)).find("tag = 1;"), std::string::npos);
        } else {
            const HostUserError e = failure(0, {txt(link), txt("tag")});
            EXPECT_EQ(e.identifier(), "KALVEX:savevars:SaveVarsKFileOpenW") << e.text();
            EXPECT_NE(e.text().find(link), std::string::npos) << e.text();
            EXPECT_EQ(std::filesystem::read_symlink(link), path(c.target)) << "the link is left";
            EXPECT_FALSE(std::filesystem::exists(path("victim/made.k")));
        }
        expectVictimsAndPairUnchanged();
        std::filesystem::remove(link);
        std::filesystem::remove(path(c.target));
        for (const char* name : {"important.txt", "rc", "payload"}) writeFile(path("victim/") + name, name);
    }
    // The KVD-file's link is held to the same rule.
    if (!isRoot()) return;
    const std::string kvdLink = shared + "/pair.kvd";
    std::filesystem::create_symlink(path("victim/rc"), kvdLink);
    ASSERT_EQ(::lchown(kvdLink.c_str(), kOtherUser, kOtherUser), 0);
    setPair(2);
    const HostUserError e = failure(0, pairInputs(shared + "/pair.k", "Create"));
    EXPECT_EQ(e.identifier(), "KALVEX:savevars:SaveVarsKVDFileSaveFailed") << e.text();
    EXPECT_NE(e.text().find(kvdLink), std::string::npos) << e.text();
    EXPECT_EQ(std::filesystem::read_symlink(kvdLink), path("victim/rc")) << "the link is left";
    expectVictimsAndPairUnchanged();
}

// A script with a second name is written in place, through the descriptor opened when the save
// began: a link swapped in under its name meanwhile is never written through, and the backup is
// a copy of the script, not of what the link points at.
TEST_F(HostileFilesTest, ALinkSwappedInDuringAnInPlaceWriteIsNotWrittenThrough) {
    std::filesystem::create_hard_link(script, path("script-link"));
    writeFile(path("secret"), "secret");
    ::chmod(path("secret").c_str(), 0600);
    static std::string swapScript, swapTarget;
    swapScript = script;
    swapTarget = path("secret");
    auto previous = SaveVars::faultinjection::setCommitStepHook([](const char* step) {
        if (std::strcmp(step, "backups-made") != 0) return;
        std::filesystem::remove(swapScript);
        std::filesystem::create_symlink(swapTarget, swapScript);
    });
    setPair(2);
    save(0, pairInputs(script, "Create"));
    SaveVars::faultinjection::setCommitStepHook(previous);
    EXPECT_EQ(readFile(path("secret")), "secret");
    struct stat st {};
    ASSERT_EQ(::stat(path("secret").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << "the secret's mode is its own";
    EXPECT_NE(readFile(path("script-link")).find("tag = 2;"), std::string::npos) << "the script itself is new";
    EXPECT_EQ(std::filesystem::read_symlink(script), path("secret")) << "the swapped-in link is left";
    for (const std::string& name : folderEntries())
        EXPECT_EQ(name.find(".old"), std::string::npos) << name << " left behind";
}

// A class's method (here the commit's seam, on the same thread) saving the script that is being
// saved is refused at once; the outer save goes on and completes.
TEST_F(HostileFilesTest, ANestedSaveOfTheSameScriptIsRefusedAtOnce) {
    static std::string nestedScript, nestedError;
    nestedScript = script;
    nestedError.clear();
    auto previous = SaveVars::faultinjection::setCommitStepHook([](const char* step) {
        if (std::strcmp(step, "new-files-synced") != 0 || !nestedError.empty()) return;
        try {
            save(0, {txt(nestedScript), txt("tag")});
            nestedError = "none";
        } catch (const HostUserError& e) {
            nestedError = e.identifier() + ": " + e.text();
        }
    });
    setPair(2);
    save(0, {txt(script), txt("tag")});
    SaveVars::faultinjection::setCommitStepHook(previous);
    EXPECT_EQ(nestedError.rfind("KALVEX:savevars:SaveVarsNestedSave", 0), 0u) << nestedError;
    EXPECT_NE(nestedError.find(script), std::string::npos) << nestedError;
    EXPECT_NE(readFile(script).find("tag = 2;"), std::string::npos) << "the outer save completed";
}

// A save that finds another process's save holding the lock says once that it waits, naming the
// lock file, and goes on when the lock is free.
TEST_F(HostileFilesTest, ASaveWaitingForAnotherProcessSaysSo) {
    const std::string lock = path("TMP_results.lock");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    std::fflush(nullptr);
    const pid_t holder = ::fork();
    if (holder == 0) {
        const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT, 0600);
        ::flock(fd, LOCK_EX);
        (void)!::write(ready[1], "x", 1);
        ::usleep(300 * 1000);
        ::_exit(0);
    }
    char byte;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    setPair(2);
    save(0, pairInputs(script, "Create"));
    ::waitpid(holder, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    const std::vector<std::string> ids = warningIds();
    EXPECT_TRUE(warned("SaveVarsWaitingForLock", lock)) << ::testing::PrintToString(ids);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "KALVEX:savevars:SaveVarsWaitingForLock"), 1) << "said once";
    EXPECT_NE(readFile(script).find("tag = 2;"), std::string::npos);
}

// With no file descriptors to spare, the error says so (not a stale "No such file or directory").
TEST_F(HostileFilesTest, TooManyOpenFilesIsNamedAsTheCause) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' run-time needs descriptors of its own to check each call";
#endif
    const int status = inChildProcess([&] {
        int open = 0;
        for (int fd = 0; fd < 1024; ++fd)
            if (::fcntl(fd, F_GETFD) != -1) open = fd + 1;
        // The free numbers below the highest one taken, so that exactly `spare` remain.
        for (int fd = 0; fd < open; ++fd)
            if (::fcntl(fd, F_GETFD) == -1) (void)::dup2(2, fd);
        int failed = 0;
        rlimit limit{};
        if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 2;
        for (int spare = 0; spare < 6; ++spare) {
            limit.rlim_cur = static_cast<rlim_t>(open + spare);  // the soft limit only: it can be raised again
            if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return 3;
            setPair(10 + spare);
            try {
                save(0, pairInputs(script, "Create"));
            } catch (const HostUserError& e) {
                ++failed;
                if (e.text().find("too many open files") == std::string::npos &&
                    e.text().find("Too many open files") == std::string::npos) {
                    std::fprintf(stderr, "%d spare: %s\n", spare, e.text().c_str());
                    return 1;
                }
            }
        }
        return failed > 0 ? 0 : 4;
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "see the message above; status " << status;
}

// The folders of the pair are opened when the save begins and the new script is put in place
// through that descriptor: a folder swapped for a link to another folder meanwhile gets nothing.
TEST_F(HostileFilesTest, AFolderSwappedForALinkDuringTheSaveGetsNothing) {
    std::filesystem::create_directory(path("d"));
    std::filesystem::create_directory(path("other"));
    static std::string swapFolder, moved, other;
    swapFolder = path("d");
    moved = path("d.moved");
    other = path("other");
    auto previous = SaveVars::faultinjection::setCommitStepHook([](const char* step) {
        if (std::strcmp(step, "new-files-synced") != 0) return;
        std::filesystem::rename(swapFolder, moved);
        std::filesystem::create_symlink(other, swapFolder);
    });
    save(0, {txt(path("d/s.k")), txt("tag")});
    SaveVars::faultinjection::setCommitStepHook(previous);
    EXPECT_TRUE(std::filesystem::is_empty(other)) << "nothing went through the link";
    EXPECT_NE(readFile(path("d.moved/s.k")).find("tag = 1;"), std::string::npos) << "the script is where it was begun";
}
