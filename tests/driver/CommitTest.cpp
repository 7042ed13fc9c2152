// Putting a script and its KVD-file in place as a pair: a process killed at any step of the
// commit, and saves of one script running at the same time, must leave a script and a KVD-file
// that belong together once the next call on the script has run.
#include "PairSupport.hpp"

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

}  // namespace

class CommitTest : public ScriptPairTest {
protected:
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
};

TEST_F(CommitTest, KillAtEveryStepLeavesAPairThatBelongsTogether) {
    struct Case {
        const char* step;
        bool newPairInPlace, newPairByRename;  // which pair the repair leaves, for each way of writing
        bool inPlaceOnly = false;              // a step of writing the script in place
    };
    const Case cases[] = {
        {"backups-made", false, false},    {"journal-written", false, false}, {"kvd-in-place", false, false},
        {"script-guarded", false, false, true}, {"script-body-written", false, false, true},
        {"script-in-place", false, true},  {"journal-done", true, true},      {"cleaned-up", true, true},
    };
    for (bool inPlace : {false, true}) {
        for (const Case& c : cases) {
            if (c.inPlaceOnly && !inPlace) continue;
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
            // is refused because the KVD-file may not be the script's; a script cut short while
            // it was written in place fails at its first line, never runs clean.
            const bool journal = std::filesystem::exists(path("TMP_results.commit"));
            try {
                runPair();
                EXPECT_FALSE(journal) << "the load did not see the interrupted save";
                EXPECT_FALSE(c.inPlaceOnly) << "a half-written script ran";
            } catch (const HostUserError& e) {
                EXPECT_TRUE(journal) << e.text();
                EXPECT_EQ(e.identifier(), c.inPlaceOnly ? "KALVEX:savevars:SaveVarsSaveInterrupted"
                                                        : "KALVEX:load:interruptedSave");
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

// A backup is never readable by more users than its original, from the moment it is made: the
// copy of a script written in place (a second name keeps it from a rename) and the KVD-file's.
TEST_F(CommitTest, BackupsKeepThePermissionsOfTheirOriginals) {
    setPair(1);
    save(0, pairInputs(script, "Create"));
    ::chmod(kvd.c_str(), 0600);
    ::chmod(script.c_str(), 0600);
    std::filesystem::create_hard_link(script, path("script-link"));
    static std::vector<unsigned> backupModes;
    static std::vector<long long> backupOwners;
    static std::string watched;
    backupModes.clear();
    backupOwners.clear();
    watched = folder();
    auto previous = SaveVars::faultinjection::setCommitStepHook([](const char* step) {
        if (std::strcmp(step, "backups-made") != 0) return;
        for (const auto& e : std::filesystem::directory_iterator(watched)) {
            const std::string name = e.path().filename().string();
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".old") == 0) {
                struct stat st {};
                ::lstat(e.path().c_str(), &st);
                backupModes.push_back(st.st_mode & 07777);
                backupOwners.push_back(st.st_uid);
            }
        }
    });
    setPair(2);
    save(0, pairInputs(script, "Create"));
    SaveVars::faultinjection::setCommitStepHook(previous);
    EXPECT_EQ(backupModes, (std::vector<unsigned>{0600, 0600}));
    EXPECT_EQ(backupOwners, (std::vector<long long>{::geteuid(), ::geteuid()})) << "owned by the saver";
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

// The saver's folder in the temporary folder is used only when it is that user's alone: one that
// others may enter is refused with an error that names it, and a journal planted in it that names
// other files is left alone with a warning. Nothing outside the pair changes.
TEST_F(CommitTest, TheSaversTemporaryFolderIsUsedOnlyWhenItIsTheSaversAlone) {
    if (::geteuid() == 0) GTEST_SKIP() << "every folder takes new files for root";
    setPair(1);
    save(0, pairInputs(script, "Create"));
    const std::string oldScript = readFile(script), oldKvd = readFile(kvd);
    const std::string temp = testsupport::makeScratchFolder("driver-private");
    TemporaryFolderSetting temporaryFolder(temp);
    const std::string own = privateFolderIn(temp);
    ASSERT_EQ(::mkdir(own.c_str(), 0700), 0);
    writeFile(path("victim"), "victim");

    struct Case {
        const char* what;
        unsigned folderMode;
        bool plantJournal;
        const char* expectedText;
    };
    for (const Case c : {Case{"a folder others may enter", 0777, false, "kalvex-savevars-"},
                         Case{"a journal naming other files", 0700, true, "TMP_results."}}) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(::chmod(own.c_str(), c.folderMode), 0);
        std::string planted;
        if (c.plantJournal) {
            // Where a save of this script keeps its journal when its folder takes no new file.
            setPair(5);
            stepToDieAt = "journal-written";
            ::chmod(folder().c_str(), 0555);
            const int status = inChildProcess([&] {
                SaveVars::faultinjection::setCommitStepHook(dieAtStep);
                save(0, pairInputs(script, "Create"));
                return 0;
            });
            stepToDieAt = nullptr;
            ASSERT_TRUE(WIFSIGNALED(status)) << "the save was not killed";
            for (const auto& e : std::filesystem::directory_iterator(own))
                if (e.path().extension() == ".commit") planted = e.path().string();
            ASSERT_FALSE(planted.empty());
            for (const auto& e : std::filesystem::directory_iterator(own))
                if (e.path().string() != planted) std::filesystem::remove(e.path());
            std::string hexVictim;
            char unit[3];
            for (unsigned char ch : path("victim")) {
                std::snprintf(unit, sizeof unit, "%02x", ch);
                hexVictim += unit;
            }
            writeFile(planted, "kalvex-savevars-commit 2\nscript rename " + hexVictim + " " + hexVictim + " -\n");
        }
        ::chmod(folder().c_str(), 0555);
        setPair(2);
        try {
            save(0, pairInputs(script, "Create"));
            ADD_FAILURE() << "the save went on";
        } catch (const HostUserError& e) {
            EXPECT_NE(e.text().find(c.expectedText), std::string::npos) << e.text();
        }
        ::chmod(folder().c_str(), 0755);
        EXPECT_EQ(readFile(script), oldScript);
        EXPECT_EQ(readFile(kvd), oldKvd);
        EXPECT_EQ(readFile(path("victim")), "victim");
        if (c.plantJournal) {
            EXPECT_TRUE(std::filesystem::exists(planted)) << "left as it is";
            bool warned = false;
            for (const auto& w : warnings())
                warned = warned || (w.identifier == "KALVEX:savevars:SaveVarsJournalIgnored" &&
                                    w.text.find(planted) != std::string::npos);
            EXPECT_TRUE(warned);
        }
    }
    ::chmod(own.c_str(), 0700);
    temporaryFolder.restore();
    testsupport::removeScratchFolder(temp);
}
