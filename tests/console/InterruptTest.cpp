// Ctrl-C pressed at the console while a long save, a large display or a long loop runs: the
// work stops soon, the console keeps its workspace and its prompt, and a save leaves the
// script and its KVD-file either as they were or complete, with nothing temporary beside them.
// The instants are random (the seed is printed), and so is the moment each Ctrl-C lands in the
// save; the time from Ctrl-C to the prompt is printed, never asserted.
#include "Terminal.hpp"
#include "tests/support/ScratchFolder.hpp"
#include "tests/support/DateLine.hpp"
#include "tests/support/TextFiles.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <set>
#include <thread>

namespace kalvex::testing {
namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

class Interrupt : public ::testing::Test {
protected:
    void SetUp() override {
        term = std::make_unique<Terminal>(std::string(KALVEX_BINARY_DIR) + "/kalvex", folder,
                                          std::vector<std::pair<std::string, std::string>>{
                                              {"KALVEX_HISTORY", ""}, {"TERM", "dumb"}});
        ASSERT_TRUE(term->started());
        ASSERT_TRUE(term->waitFor(">> ")) << term->output();
    }
    void TearDown() override {
        term.reset();
        testsupport::removeScratchFolder(folder);
    }
    // Types a line and waits for the next prompt (generously: the machine may be loaded).
    void enter(const std::string& line, int seconds = 120) {
        term->type(line + "\n");
        ASSERT_TRUE(term->waitFor("\n>> ", seconds)) << term->output().substr(0, 2000);
    }
    // Types the line, waits until it has printed `started`, presses Ctrl-C after `delay` and
    // waits for the prompt. Returns what the console showed from the line on, and the time
    // from Ctrl-C to the prompt.
    std::string interruptAfter(const std::string& line, const std::string& started, double delayMs, double& latencyMs) {
        const std::size_t from = term->output().size();
        term->type(line + "\n");
        EXPECT_TRUE(term->waitFor(started, 120)) << term->output().substr(from, 2000);
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(delayMs));
        const Clock::time_point pressed = Clock::now();
        term->type("\x03");
        EXPECT_TRUE(term->waitFor("\n>> ", 120)) << term->output().substr(from, 2000);
        latencyMs = millisecondsSince(pressed);
        // The console still runs code: the Ctrl-C did not end it or leave it stuck. A Ctrl-C
        // that came after the work had ended lands at the prompt and may drop what is typed
        // at the same time; then the line is typed again.
        bool alive = false;
        for (int attempt = 0; attempt < 10 && !alive; ++attempt) {
            term->type("disp(['al' 'ive'])\n");
            alive = term->waitFor("alive\r\n", attempt < 9 ? 3 : 60);
        }
        EXPECT_TRUE(alive) << term->output().substr(from, 2000);
        EXPECT_TRUE(term->waitFor(">> ", 60));
        return term->output().substr(from);
    }
    std::set<std::string> folderEntries() const {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename().string());
        return names;
    }

    std::string folder = testsupport::makeScratchFolder("kalvex-interrupt");
    std::unique_ptr<Terminal> term;
};

void printLatencies(const char* what, std::vector<double> ms) {
    if (ms.empty()) return;
    std::sort(ms.begin(), ms.end());
    std::printf("%s: %zu interrupts, Ctrl-C to prompt %.0f ms (fastest) %.0f ms (median) %.0f ms (slowest)\n", what,
                ms.size(), ms.front(), ms[ms.size() / 2], ms.back());
}

struct Pair {
    std::string script, kvd;
};

TEST_F(Interrupt, ASaveLeavesTheOldPairOrTheNewOneAndNothingElse) {
    // Many variables written as code, and one large one and a function handle for the KVD-file,
    // so that the Ctrl-C lands in the writing of the script (in Update also in the reading of
    // the old one), in the save of the KVD-file or in the commit of the pair.
    enter("for i = 1:100, eval(sprintf('v%d = rand(1, 10000);', i)); end; big = rand(1200); f = @sin;");
    const char* const modes[] = {"Create", "Update"};
    const auto save = [](const char* mode) {
        return std::string("kalvex.io.saveVariablesToScript('vv.k', 'RegExp', '^(v\\d+|big|f)$', "
                           "'MaximumArraySize', 10000, 'SaveMode', '") + mode + "');";
    };
    enter(save("Create"));
    const std::string script = folder + "/vv.k", kvd = folder + "/vv.kvd";
    const Pair before{testsupport::readFile(script), testsupport::readFile(kvd)};
    ASSERT_NE(before.script.find("saveVarsKvd.big"), std::string::npos) << "big must go to the KVD-file";

    // What each mode writes over the old pair when nothing stops it.
    enter("v1 = -v1; big = -big; f = @cos;");
    Pair after[2];
    double saveMs = 0;
    for (int m = 0; m < 2; ++m) {
        testsupport::writeFile(script, before.script);
        testsupport::writeFile(kvd, before.kvd);
        const Clock::time_point start = Clock::now();
        enter(save(modes[m]));
        saveMs = std::max(saveMs, millisecondsSince(start));
        after[m] = Pair{testsupport::withoutDateLine(testsupport::readFile(script)), testsupport::readFile(kvd)};
        ASSERT_NE(after[m].script, testsupport::withoutDateLine(before.script)) << modes[m];
        ASSERT_NE(after[m].kvd, before.kvd) << modes[m];
    }
    const std::set<std::string> pairOnly{"vv.k", "vv.kvd"};

    const unsigned seed = std::random_device{}();
    std::printf("seed %u, an uninterrupted save takes up to %.0f ms\n", seed, saveMs);
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> instant(0, saveMs * 1.1);
    std::vector<double> latencies;
    int stopped = 0, completed = 0;
    for (int trial = 0; trial < 8; ++trial) {
        const int m = trial % 2;
        SCOPED_TRACE("trial " + std::to_string(trial) + " (" + modes[m] + "), seed " + std::to_string(seed));
        testsupport::writeFile(script, before.script);
        testsupport::writeFile(kvd, before.kvd);
        double latency = 0;
        const std::string shown =
            interruptAfter("disp(['sav' 'ing']); " + save(modes[m]), "saving", instant(random), latency);
        const bool interrupted = shown.find("Interrupted.") != std::string::npos;
        EXPECT_EQ(folderEntries(), pairOnly);
        const Pair now{testsupport::readFile(script), testsupport::readFile(kvd)};
        const bool old = now.script == before.script && now.kvd == before.kvd;
        const bool fresh = testsupport::withoutDateLine(now.script) == after[m].script && now.kvd == after[m].kvd;
        EXPECT_TRUE(old || fresh) << "the pair on the disk is neither the old one nor the new one";
        // "Interrupted." exactly when the save stopped: a Ctrl-C that comes once the commit
        // has begun lets it finish, and one after the save is only a Ctrl-C at the prompt.
        EXPECT_EQ(interrupted, old) << shown.substr(0, 2000);
        if (interrupted) {
            ++stopped;
            latencies.push_back(latency);
        } else {
            ++completed;
        }
    }
    std::printf("%d saves stopped, %d completed\n", stopped, completed);
    printLatencies("save", latencies);
}

TEST_F(Interrupt, ALargeDisplayStopsAndPrintsOnlyPartOfIt) {
    enter("r = rand(2000);");
    double latency = 0;
    // Displayed whole, r takes about 40 MB.
    const std::string shown = interruptAfter("disp(['sho' 'wing']); r", "showing", 200, latency);
    EXPECT_NE(shown.find("Interrupted."), std::string::npos) << shown.substr(0, 2000);
    EXPECT_LT(shown.size(), std::size_t{4} << 20);
    printLatencies("display", {latency});
}

TEST_F(Interrupt, ALoopOverAHugeRangeStartsAtOnceAndStops) {
    // The range is never made: 1e10 doubles would not fit in memory.
    double latency = 0;
    const std::string shown =
        interruptAfter("disp(['loo' 'ping']); for k = 1:1e10, last = k; end", "looping", 200, latency);
    EXPECT_NE(shown.find("Interrupted."), std::string::npos) << shown.substr(0, 2000);
    // The Ctrl-C may land between the loop's step and the body's statement.
    enter("disp(k > 1 && last >= k - 1)");
    EXPECT_NE(term->output().rfind("1\r\n"), std::string::npos);
    printLatencies("loop", {latency});
}

}  // namespace
}  // namespace kalvex::testing
