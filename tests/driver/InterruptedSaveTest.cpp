// Ctrl-C at each point of a save: before the files are replaced it stops the call with the host's
// interrupt error and leaves the old script and KVD-file exactly as they were; from the first
// replacement on the commit finishes and the call succeeds. Either way nothing temporary is left.
#include "PairSupport.hpp"

#include "files/FaultInjection.hpp"
#include "tests/support/DateLine.hpp"
#include "refhost/core/Interrupt.hpp"

#include <chrono>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace drivertest;

namespace {

const char* stepToInterruptAt = nullptr;

void interruptAtStep(const char* step) {
    if (stepToInterruptAt && std::strcmp(step, stepToInterruptAt) == 0) kalvex::requestInterrupt();
}

kalvex::NativeFunction interruptingFunction() {
    return [](kalvex::CallContext&, std::vector<vxArray>&) -> std::vector<vxArray> {
        kalvex::requestInterrupt();
        throw kalvex::Interrupted{};
    };
}

}  // namespace

class InterruptedSave : public ScriptPairTest {
protected:
    void TearDown() override {
        kalvex::clearInterrupt();
        stepToInterruptAt = nullptr;
        SaveVars::faultinjection::setCommitStepHook(nullptr);
        DriverTest::TearDown();
    }

    // Saves pair 1 (the old files) and, in a folder of its own, pair 2 (what a complete save
    // of pair 2 writes); inputs name the script in the test folder.
    void makeOldAndNewPairs(const std::vector<vxArray>& inputs) {
        setPair(1);
        save(0, inputs);
        oldScript = readFile(script);
        oldKvd = std::filesystem::exists(kvd) ? readFile(kvd) : std::string();
        std::filesystem::create_directory(path("new"));
        setPair(2);
        std::vector<vxArray> elsewhere = inputs;
        elsewhere[0] = txt(path("new/results.k"));
        save(0, elsewhere);
        newScript = testsupport::withoutDateLine(readFile(path("new/results.k")));
        newKvd = std::filesystem::exists(path("new/results.kvd")) ? readFile(path("new/results.kvd")) : std::string();
        std::filesystem::remove_all(path("new"));
    }

    // Saves pair 2 over pair 1 with a Ctrl-C coming where `arm` puts it; true when the call
    // was interrupted. Checks that the files are the old pair or the new one, and that nothing
    // else is in the folder.
    bool saveWithInterrupt(const std::vector<vxArray>& inputs, const std::function<void()>& arm, bool inPlace) {
        writeFile(script, oldScript);  // in place: the hard links see it too
        if (!oldKvd.empty()) writeFile(kvd, oldKvd);
        setPair(2);
        bool interrupted = false;
        arm();
        try {
            save(0, inputs);
        } catch (const kalvex::Interrupted&) {
            interrupted = true;
        }
        kalvex::clearInterrupt();
        stepToInterruptAt = nullptr;
        const std::string scriptNow = readFile(script);
        const std::string kvdNow = std::filesystem::exists(kvd) ? readFile(kvd) : std::string();
        if (interrupted) {
            EXPECT_EQ(scriptNow, oldScript) << "an interrupted save changed the script";
            EXPECT_EQ(kvdNow, oldKvd) << "an interrupted save changed the KVD-file";
        } else {
            EXPECT_EQ(testsupport::withoutDateLine(scriptNow), newScript) << "a completed save left another script";
            EXPECT_EQ(kvdNow, newKvd) << "a completed save left another KVD-file";
        }
        std::vector<std::string> expected{"results.k"};
        if (!kvdNow.empty()) expected.push_back("results.kvd");
        if (inPlace) expected = {"kvd-link", "results.k", "results.kvd", "script-link"};
        EXPECT_EQ(folderEntries(), expected) << "no journal, lock, backup or temporary file is left";
        return interrupted;
    }

    std::string oldScript, oldKvd, newScript, newKvd;
};

TEST_F(InterruptedSave, StopsBeforeTheFilesAreReplacedAndFinishesOnceTheyAre) {
    for (bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "written in place" : "replaced by rename");
        const std::vector<vxArray> inputs = pairInputs(script, "Create");
        makeOldAndNewPairs(inputs);
        if (inPlace) {
            // Second names of both files: they can only be kept by writing in place.
            std::filesystem::create_hard_link(script, path("script-link"));
            std::filesystem::create_hard_link(kvd, path("kvd-link"));
        }
        std::optional<FunctionOverride> replaced;
        const struct {
            const char* where;
            std::function<void()> arm;
            bool stops;
        } cases[] = {
            {"before the call", [] { kalvex::requestInterrupt(); }, true},
            {"in a host function the save calls",
             [&] { replaced.emplace("version", interruptingFunction()); }, true},
            {"while the KVD-file is saved",
             [&] {
                 replaced.emplace("save", [&](kalvex::CallContext& ctx, std::vector<vxArray>& args) {
                     kalvex::requestInterrupt();
                     return replaced->callOriginal(ctx, args);
                 });
             },
             true},
            {"once the KVD-file is saved",
             [&] {
                 replaced.emplace("save", [&](kalvex::CallContext& ctx, std::vector<vxArray>& args) {
                     std::vector<vxArray> out = replaced->callOriginal(ctx, args);
                     kalvex::requestInterrupt();
                     return out;
                 });
             },
             true},
            {"backups-made", {}, true},
            {"journal-written", {}, false},
            {"kvd-in-place", {}, false},
            {"script-guarded", {}, false},
            {"script-body-written", {}, false},
            {"script-in-place", {}, false},
            {"journal-done", {}, false},
            {"cleaned-up", {}, false},
        };
        SaveVars::faultinjection::setCommitStepHook(interruptAtStep);
        // (A step that this way of writing does not take leaves the save uninterrupted.)
        for (const auto& c : cases) {
            SCOPED_TRACE(c.where);
            const bool atStep = !c.arm;
            const auto arm = [&] {
                if (atStep) stepToInterruptAt = c.where;
                else c.arm();
            };
            EXPECT_EQ(saveWithInterrupt(inputs, arm, inPlace), c.stops);
            replaced.reset();
        }
        std::filesystem::remove(path("script-link"));
        std::filesystem::remove(path("kvd-link"));
    }
}

// Without a KVD-file the new script replaces the old one by a rename alone: Ctrl-C until then
// keeps the old script, and from the rename on the new one is in place.
TEST_F(InterruptedSave, ASaveWithoutKvdFileStopsUntilTheRename) {
    const std::vector<vxArray> inputs{txt(script), cellOf({txt("tag"), txt("big")}), txt("MaximumArraySize"), num(10)};
    makeOldAndNewPairs(inputs);
    ASSERT_TRUE(oldKvd.empty() && newKvd.empty()) << "the pairs must be written without a KVD-file";
    SaveVars::faultinjection::setCommitStepHook(interruptAtStep);
    EXPECT_TRUE(saveWithInterrupt(inputs, [] { kalvex::requestInterrupt(); }, false));
    for (const char* step : {"new-files-synced", "script-in-place", "cleaned-up"}) {
        SCOPED_TRACE(step);
        EXPECT_FALSE(saveWithInterrupt(inputs, [&] { stepToInterruptAt = step; }, false));
    }
}

// A save waiting for another save's lock stops at Ctrl-C, with the host's interrupt error, and
// leaves the lock to its holder.
TEST_F(InterruptedSave, AWaitForTheLockStops) {
    makeOldAndNewPairs(pairInputs(script, "Create"));
    const std::string lock = path("TMP_results.lock");
    // Another open file of the lock holds it (flock locks belong to the open file).
    const int holder = ::open(lock.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    std::thread ctrlC([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        kalvex::requestInterrupt();
    });
    setPair(2);
    bool interrupted = false;
    try {
        save(0, pairInputs(script, "Create"));
    } catch (const kalvex::Interrupted&) {
        interrupted = true;
    }
    ctrlC.join();
    kalvex::clearInterrupt();
    EXPECT_TRUE(interrupted);
    EXPECT_EQ(readFile(script), oldScript);
    EXPECT_EQ(readFile(kvd), oldKvd);
    EXPECT_EQ(folderEntries(), (std::vector<std::string>{"TMP_results.lock", "results.k", "results.kvd"}));
    ::close(holder);
}
