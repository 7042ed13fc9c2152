// Putting a script and its KVD-file in place as a pair: a process killed at any step of the
// commit, and saves of one script running at the same time, must leave a script and a KVD-file
// that belong together once the next call on the script has run.
#include "DriverFixture.hpp"

#include "files/FaultInjection.hpp"
#include "driver/ScriptRewrite.hpp"

#include <csignal>
#include <cstring>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace drivertest;

namespace {

const char* stepToDieAt = nullptr;

void dieAtStep(const char* step) {
    if (stepToDieAt && std::strcmp(step, stepToDieAt) == 0) ::raise(SIGKILL);
}

// tag is written as code and big goes to the KVD-file (it is larger than the limit), so a
// script and a KVD-file belong together when big holds tag's value.
void setPair(double tag) {
    kalvex::Runtime::instance().base().set("tag", vxArray::scalar(tag));
    kalvex::Runtime::instance().base().set("big", vxArray::fromDoubles({1, 5}, std::vector<double>(5, tag)));
}

std::vector<vxArray> pairInputs(const std::string& script, const char* mode) {
    return {txt(script), cellOf({txt("tag"), txt("big")}), txt("MaximumArraySize"), num(3), txt("SaveMode"), txt(mode)};
}

// Runs fn in a child process; returns its wait status.
template <class Fn>
int inChildProcess(Fn fn) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        int code = 0;
        try {
            code = fn();
        } catch (...) {
            code = 99;
        }
        std::fflush(nullptr);
        ::_exit(code);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

}  // namespace

class CommitTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        script = path("results.k");
        kvd = path("results.kvd");
    }

    // Runs the script in a clean workspace; the tag it defines, after checking that big (from
    // the KVD-file) belongs to it.
    double runPair() {
        ws().clear();
        kalvex::Runtime& rt = kalvex::Runtime::instance();
        rt.forgetFile("");
        {
            kalvex::FrameGuard frame(kalvex::Frame{&ws(), script, ""});
            rt.evaluate(readFile(script), ws());
        }
        const vxArray* tag = ws().find("tag");
        const vxArray* big = ws().find("big");
        if (!tag || !big || big->numel() != 5) {
            ADD_FAILURE() << "the script does not define tag and big";
            return -1;
        }
        for (vxSize k = 0; k < 5; ++k)
            EXPECT_EQ(big->elements<double>()[k], tag->elements<double>()[0]) << "the KVD-file is not the script's";
        return tag->elements<double>()[0];
    }

    // A call on the script that ends right after taking the lock (its layout cannot be read):
    // all it does is repair what an interrupted save left.
    void repairByNextCall() {
        FunctionOverride noLayout(SaveVars::kScriptLayoutFunction,
                                  [](kalvex::CallContext&, std::vector<vxArray>&) -> std::vector<vxArray> {
                                      throw HostUserError("KALVEX:test:stop", "stopped after the repair");
                                  });
        setPair(3);
        const HostUserError e = failure(0, pairInputs(script, "Update"));
        EXPECT_EQ(e.identifier(), "KALVEX:test:stop") << e.text();
    }

    std::string script, kvd;
};

TEST_F(CommitTest, KillAtEveryStepLeavesAPairThatBelongsTogether) {
    struct Case {
        const char* step;
        bool newPairInPlace, newPairByRename;  // which pair the repair leaves, for each way of writing
    };
    const Case cases[] = {
        {"backups-made", false, false},    {"journal-written", false, false}, {"kvd-in-place", false, false},
        {"script-in-place", false, true},  {"journal-done", true, true},      {"cleaned-up", true, true},
    };
    for (bool inPlace : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.step) + (inPlace ? ", written in place" : ", replaced by rename"));
            std::filesystem::remove_all(folder());
            std::filesystem::create_directory(folder());
            setPair(1);
            save(0, pairInputs(script, "Create"));
            if (inPlace) {
                // Second names of both files: they can only be kept by writing in place.
                std::filesystem::create_hard_link(script, path("script-link"));
                std::filesystem::create_hard_link(kvd, path("kvd-link"));
            }

            setPair(2);
            stepToDieAt = c.step;
            const int status = inChildProcess([&] {
                SaveVars::faultinjection::setCommitStepHook(dieAtStep);
                save(0, pairInputs(script, "Create"));
                return 0;
            });
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the save was not killed";

            // Until the repair, running the script either gives a pair that belongs together or
            // is refused because the KVD-file may not be the script's.
            const bool journal = std::filesystem::exists(path("TMP_results.commit"));
            try {
                runPair();
                EXPECT_FALSE(journal) << "the load did not see the interrupted save";
            } catch (const HostUserError& e) {
                EXPECT_TRUE(journal) << e.text();
                EXPECT_EQ(e.identifier(), "KALVEX:load:interruptedSave");
            }

            repairByNextCall();
            const bool expectNew = inPlace ? c.newPairInPlace : c.newPairByRename;
            EXPECT_EQ(runPair(), expectNew ? 2 : 1);
            std::vector<std::string> expected{"results.k", "results.kvd"};
            if (inPlace) {
                expected = {"kvd-link", "results.k", "results.kvd", "script-link"};
                EXPECT_EQ(readFile(path("script-link")), readFile(script)) << "the script kept its identity";
                EXPECT_EQ(readFile(path("kvd-link")), readFile(kvd)) << "the KVD-file kept its identity";
            }
            EXPECT_EQ(folderEntries(), expected) << "no journal, backup or temporary file is left";
        }
    }
    stepToDieAt = nullptr;
}

// A save that writes no KVD-file replaces the script by a rename alone, without a journal: a
// kill leaves the old script or the new one, each with a KVD-file it can use. (The old KVD-file
// is deleted after the call, so a kill before that leaves it beside the new script, unused.)
TEST_F(CommitTest, KillAtEveryStepOfASaveWithoutKvdFileLeavesOneScriptOrTheOther) {
    struct Case {
        const char* step;
        bool byRename, inPlace;  // the ways of writing that take this step
        bool newScriptInPlace, newScriptByRename;
    };
    const Case cases[] = {
        {"new-files-synced", true, false, false, false}, {"backups-made", false, true, false, false},
        {"journal-written", false, true, false, false},  {"script-in-place", true, true, false, true},
        {"journal-done", false, true, true, true},       {"cleaned-up", true, true, true, true},
    };
    for (bool inPlace : {false, true}) {
        for (const Case& c : cases) {
            if (!(inPlace ? c.inPlace : c.byRename)) continue;
            SCOPED_TRACE(std::string(c.step) + (inPlace ? ", written in place" : ", replaced by rename"));
            std::filesystem::remove_all(folder());
            std::filesystem::create_directory(folder());
            setPair(1);
            save(0, pairInputs(script, "Create"));
            if (inPlace) std::filesystem::create_hard_link(script, path("script-link"));

            setPair(2);  // big now fits the limit: everything is written as code
            stepToDieAt = c.step;
            const int status = inChildProcess([&] {
                SaveVars::faultinjection::setCommitStepHook(dieAtStep);
                save(0, {txt(script), cellOf({txt("tag"), txt("big")}), txt("MaximumArraySize"), num(10)});
                return 0;
            });
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the save was not killed";
            const bool expectNew = inPlace ? c.newScriptInPlace : c.newScriptByRename;
            if (!inPlace) {
                EXPECT_FALSE(std::filesystem::exists(path("TMP_results.commit"))) << "a rename alone needs no journal";
                EXPECT_EQ(runPair(), expectNew ? 2 : 1) << "before the repair";
            }
            repairByNextCall();
            EXPECT_EQ(runPair(), expectNew ? 2 : 1);
            std::vector<std::string> expected{"results.k", "results.kvd"};
            if (inPlace) {
                expected = {"results.k", "results.kvd", "script-link"};
                EXPECT_EQ(readFile(path("script-link")), readFile(script)) << "the script kept its identity";
            }
            EXPECT_EQ(folderEntries(), expected) << "no journal, backup or temporary file is left";
        }
    }
    stepToDieAt = nullptr;
}

TEST_F(CommitTest, ConcurrentSavesOfOneScriptKeepThePairTogether) {
    setPair(0);
    save(0, pairInputs(script, "Create"));
    constexpr int kRounds = 12;
    // Two processes save the same script over and over, in Create and in Update mode.
    auto hammer = [&](double base) {
        return inChildProcess([&] {
            int failures = 0;
            for (int i = 0; i < kRounds; ++i) {
                setPair(base + i);
                try {
                    save(0, pairInputs(script, i % 2 ? "Update" : "Create"));
                } catch (const HostUserError& e) {
                    std::fprintf(stderr, "round %d: %s\n", i, e.text().c_str());
                    ++failures;
                }
            }
            return failures;
        });
    };
    std::fflush(nullptr);
    const pid_t first = ::fork();
    if (first == 0) ::_exit(WEXITSTATUS(hammer(100)));
    const int second = hammer(200);
    int firstStatus = 0;
    ::waitpid(first, &firstStatus, 0);
    EXPECT_TRUE(WIFEXITED(firstStatus) && WEXITSTATUS(firstStatus) == 0) << "a save of the first process failed";
    EXPECT_TRUE(WIFEXITED(second) && WEXITSTATUS(second) == 0) << "a save of the second process failed";

    const double tag = runPair();
    EXPECT_TRUE(tag == 100 + kRounds - 1 || tag == 200 + kRounds - 1) << tag;
    EXPECT_EQ(folderEntries(), (std::vector<std::string>{"results.k", "results.kvd"}));
}

TEST_F(CommitTest, LeftoversOfDeadProcessesAreRemovedByTheNextSave) {
    // The id of a process that has ended.
    std::fflush(nullptr);
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    const std::string deadPid = std::to_string(gone), livePid = std::to_string(::getppid());
    const std::vector<std::string> leftovers = {"TMP_results." + deadPid + "-0-0123abcd.k.tmp",
                                                "TMP_results." + deadPid + "-3-89abcdef.kvd",
                                                ".TMP_results." + deadPid + "-4-89abcdef.kvd.tmp-Xy12Zq"};
    const std::vector<std::string> kept = {"TMP_results." + livePid + "-0-0123abcd.k.tmp",  // a running process
                                           "TMP_other." + deadPid + "-0-0123abcd.k.tmp",    // another script
                                           "TMP_results.notes.txt"};
    for (const auto& name : leftovers) writeFile(path(name), std::string(1000, 'x'));
    for (const auto& name : kept) writeFile(path(name), "x");
    setPair(1);
    save(0, pairInputs(script, "Create"));
    std::vector<std::string> expected = kept;
    expected.push_back("results.k");
    expected.push_back("results.kvd");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folderEntries(), expected);
}

TEST_F(CommitTest, TheBackupOfTheKvdFileKeepsItsPermissions) {
    setPair(1);
    save(0, pairInputs(script, "Create"));
    ::chmod(kvd.c_str(), 0600);
    static std::vector<unsigned> backupModes;
    static std::string watched;
    backupModes.clear();
    watched = folder();
    auto previous = SaveVars::faultinjection::setCommitStepHook([](const char* step) {
        if (std::strcmp(step, "journal-written") != 0) return;
        for (const auto& e : std::filesystem::directory_iterator(watched)) {
            const std::string name = e.path().filename().string();
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".old") == 0) {
                struct stat st {};
                ::stat(e.path().c_str(), &st);
                backupModes.push_back(st.st_mode & 07777);
            }
        }
    });
    setPair(2);
    save(0, pairInputs(script, "Create"));
    SaveVars::faultinjection::setCommitStepHook(previous);
    EXPECT_EQ(backupModes, std::vector<unsigned>{0600});
    struct stat st {};
    ASSERT_EQ(::stat(kvd.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << "the new KVD-file keeps the mode too";
    EXPECT_EQ(runPair(), 2);
}

namespace {

// Points TMPDIR at a folder of the test's own until restore() or the end of the scope, then gives
// back what was there before.
class TemporaryFolderSetting {
public:
    explicit TemporaryFolderSetting(const std::string& folder) {
        if (const char* before = std::getenv("TMPDIR")) before_ = before;
        else hadNone_ = true;
        ::setenv("TMPDIR", folder.c_str(), 1);
    }
    TemporaryFolderSetting(const TemporaryFolderSetting&) = delete;
    TemporaryFolderSetting& operator=(const TemporaryFolderSetting&) = delete;
    ~TemporaryFolderSetting() { restore(); }
    void restore() {
        if (restored_) return;
        restored_ = true;
        if (hadNone_) ::unsetenv("TMPDIR");
        else ::setenv("TMPDIR", before_.c_str(), 1);
    }

private:
    std::string before_;
    bool hadNone_ = false, restored_ = false;
};

}  // namespace

// This user's folder in the temporary folder, where a save keeps what cannot stand beside the
// script.
static std::string privateFolderIn(const std::string& temp) { return temp + "/kalvex-savevars-" + std::to_string(::geteuid()); }

// The entries of the temporary folder and of this user's folder in it, but for that folder.
static long entriesOfTemporaryFolder(const std::string& temp) {
    long n = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(temp))
        if (e.path().string() != privateFolderIn(temp)) ++n;
    return n;
}

// Where the script's folder takes no new file, the journal stands in the temporary folder: a
// load of the KVD-file of a pair interrupted there still sees it (the KVD-file already holds
// the new data while the script is the old one).
TEST_F(CommitTest, ALoadSeesAJournalKeptInTheTemporaryFolder) {
    if (::geteuid() == 0) GTEST_SKIP() << "every folder takes new files for root";
    setPair(1);
    save(0, pairInputs(script, "Create"));
    const std::string temp = testsupport::makeScratchFolder("driver-journal");
    TemporaryFolderSetting temporaryFolder(temp);
    ::chmod(folder().c_str(), 0555);

    setPair(2);
    stepToDieAt = "kvd-in-place";
    const int status = inChildProcess([&] {
        SaveVars::faultinjection::setCommitStepHook(dieAtStep);
        save(0, pairInputs(script, "Create"));
        return 0;
    });
    stepToDieAt = nullptr;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the save was not killed";
    try {
        runPair();
        ADD_FAILURE() << "the load did not see the interrupted save";
    } catch (const HostUserError& e) {
        EXPECT_EQ(e.identifier(), "KALVEX:load:interruptedSave") << e.text();
    }
    repairByNextCall();
    EXPECT_EQ(runPair(), 1);

    ::chmod(folder().c_str(), 0755);
    temporaryFolder.restore();
    EXPECT_EQ(entriesOfTemporaryFolder(temp), 0) << "the journal is gone";
    testsupport::removeScratchFolder(temp);
}

TEST_F(CommitTest, AFolderThatTakesNoNewFileUsesTheTemporaryFolderAndCleansIt) {
    if (::geteuid() == 0) GTEST_SKIP() << "every folder takes new files for root";
    setPair(1);
    save(0, pairInputs(script, "Create"));
    const std::string temp = testsupport::makeScratchFolder("driver-temp");
    TemporaryFolderSetting temporaryFolder(temp);
    std::fflush(nullptr);
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    const std::string own = privateFolderIn(temp);
    ASSERT_EQ(::mkdir(own.c_str(), 0700), 0);
    writeFile(own + "/TMP_results." + std::to_string(gone) + "-0-0123abcd.k.tmp", std::string(1000, 'x'));

    ::chmod(folder().c_str(), 0555);
    setPair(2);
    save(0, pairInputs(script, "Create"));
    ::chmod(folder().c_str(), 0755);
    temporaryFolder.restore();

    EXPECT_EQ(runPair(), 2);
    EXPECT_EQ(folderEntries(), (std::vector<std::string>{"results.k", "results.kvd"}));
    EXPECT_EQ(entriesOfTemporaryFolder(temp), 0) << "nothing left in the temporary folder";
    testsupport::removeScratchFolder(temp);
}
