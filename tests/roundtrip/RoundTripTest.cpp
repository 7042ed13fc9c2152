// The strongest check of the library: save random workspaces, clear them, run the generated
// script, and compare every variable with its original.
#include "RandomValues.hpp"

#include "driver/ModuleEntry.hpp"
#include "host/messages.hpp"
#include "refhost/core/Runtime.hpp"
#include "refhost/services/Warnings.hpp"
#include "refhost/startup/HostStartup.hpp"
#include "tests/support/ScratchFolder.hpp"
#include "tests/support/TextFiles.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using kalvex::Runtime;

namespace {

// The host reads an absent cell element or struct value as [], and a script can only make []:
// compare with absent elements taken as 0x0 double.
vxArray withAbsentAsEmpty(const vxArray& a) {
    // A null handle at the top level gets the same treatment as an absent element, so the function
    // can be called on any value, at any depth.
    if (a.isNull()) return vxArray::numeric(vxDOUBLE_CLASS, {0, 0});
    if (a.classID() != vxCELL_CLASS && a.classID() != vxSTRUCT_CLASS) return a;
    // The recursion rewrites a copy, because the const argument is still needed for the failure
    // message. A cell that holds a cell with one absent element gets its 0x0 double at the second
    // level.
    vxArray copy = a;
    for (auto& e : copy.mut().elems) e = withAbsentAsEmpty(e);
    return copy;
}

// Both sides are converted, so it does not matter which one has the absent element and which the
// explicit [].
bool sameValue(const vxArray& a, const vxArray& b) { return kalvex::identical(withAbsentAsEmpty(a), withAbsentAsEmpty(b)); }

// Tests work on the base workspace of the one Runtime instance, which outlives them, so it is
// emptied before and after each test.
class RoundTrip : public ::testing::Test {
protected:
    void SetUp() override {
        // Runs before each test, so both initialisers are called again in the same process.
        kalvex::initializeHost();
        KLInitialize_libqxsavevars();
        dir_ = testsupport::makeScratchFolder("kalvex-roundtrip");
        // Saves made without variable names take the whole workspace, so leftovers would end up in
        // the script.
        Runtime::instance().base().clear();
    }
    void TearDown() override {
        Runtime::instance().base().clear();
        testsupport::removeScratchFolder(dir_.string());
    }

    // Saves the base workspace with extra arguments, clears it and runs the script; returns the
    // script text for failure messages.
    std::string saveClearRun(const std::string& name, std::vector<vxArray> options) {
        // The script name must be the first argument; options follow as name and value pairs.
        fs::path script = dir_ / (name + ".k");
        std::vector<vxArray> args{vxArray::charRowUtf8(script.string())};
        for (auto& o : options) args.push_back(std::move(o));
        kalvex::callFunction("kalvex.io.saveVariablesToScript", std::move(args), 2);
        std::string code = testsupport::readFile(script.string());
        // Without this, a variable the script fails to create would still be found with its saved
        // value.
        Runtime::instance().base().clear();
        // The frame gives the script's path while its text is evaluated. As a local it lasts
        // through evaluate and is removed on return or on a throw.
        kalvex::FrameGuard frame(kalvex::Frame{&Runtime::instance().base(), script.string(), ""});
        Runtime::instance().evaluate(code, Runtime::instance().base());
        return code;
    }

    // Fills the workspace with six random values, keeps copies, and compares them with what the
    // script recreates. The seed is printed with each failure, so a single case can be repeated.
    void checkSeed(std::uint64_t seed, std::vector<vxArray> options) {
        kalvex::WarningCapture quiet;
        roundtrip::RandomValues values(seed);
        std::vector<std::pair<std::string, vxArray>> originals;
        // When the seed is divisible by 3, names get 30 to 55 extra letters: v2 gets 40 and is 42
        // characters long. The index in front keeps the six names distinct.
        for (int i = 0; i < 6; ++i) {
            // Some names are long, so that statements break before their first bracket.
            std::string name = "v" + std::to_string(i) + (seed % 3 == 0 ? std::string(30 + 5 * i, 'x') : "");
            originals.emplace_back(name, values.any());
            Runtime::instance().base().set(originals.back().first, originals.back().second);
        }
        // Declared outside the try block so that the later checks can print the script.
        std::string code;
        try {
            code = saveClearRun("rt" + std::to_string(seed), std::move(options));
        } catch (const HostUserError& e) {
            // FAIL returns from checkSeed alone, so the calling loop goes on with the next seed.
            FAIL() << "seed " << seed << ": " << e.identifier() << ": " << e.text() << "\n" << code;
        }
        for (const auto& [name, value] : originals) {
            const vxArray* back = Runtime::instance().base().find(name);
            // A missing variable ends this seed, since back is dereferenced next. A differing
            // value is only recorded, and the remaining variables are still compared.
            ASSERT_NE(back, nullptr) << "seed " << seed << ": " << name << " not recreated\n" << code;
            EXPECT_TRUE(sameValue(value, *back)) << "seed " << seed << ": " << name << "\n  saved   "
                                                 << kalvex::describe(value) << "\n  back    "
                                                 << kalvex::describe(*back) << "\n" << code;
        }
        // The script must leave neither of these names behind in the workspace it ran in.
        EXPECT_EQ(Runtime::instance().base().find("saveVarsKvd"), nullptr) << "seed " << seed;
        EXPECT_EQ(Runtime::instance().base().find("saveVarsTmp"), nullptr) << "seed " << seed;
    }

    // An unset or empty variable gives 60. The tests use this count whole, halved or divided by
    // three: 60, 30 and 20 seeds by default.
    static int seedCount() {
        const char* s = std::getenv("KALVEX_ROUNDTRIP_SEEDS");
        return s && *s ? std::atoi(s) : 60;
    }

    // Holds the scripts and the files written beside them for one test; TearDown removes it.
    fs::path dir_;
};

TEST_F(RoundTrip, RandomWorkspacesComeBackIdentical) {
    for (int seed = 1; seed <= seedCount(); ++seed) checkSeed(static_cast<std::uint64_t>(seed), {});
}

TEST_F(RoundTrip, SmallLimitsSendMoreToTheKvdFile) {
    // By default seeds 1000 to 1029, apart from those of the first test. Both limits are passed in
    // one call, so they act together.
    for (int seed = 1000; seed < 1000 + seedCount() / 2; ++seed)
        checkSeed(static_cast<std::uint64_t>(seed),
                  {vxArray::charRowUtf8("MaximumArraySize"), vxArray::scalar(8), vxArray::charRowUtf8("MaximumNestingLevel"),
                   vxArray::scalar(1)});
}

TEST_F(RoundTrip, SliceFormatsAndNarrowLines) {
    // Odd seeds ask for the slice dimensions [1 3], even ones for [2 3]: seed 2001 gives [1 3].
    for (int seed = 2000; seed < 2000 + seedCount() / 2; ++seed)
        checkSeed(static_cast<std::uint64_t>(seed),
                  {vxArray::charRowUtf8("MultiDimensionalFormat"), vxArray::fromDoubles({1, 2}, {seed % 2 ? 1.0 : 2.0, 3.0}),
                   vxArray::charRowUtf8("MaximumTextWidth"), vxArray::scalar(32)});
}

TEST_F(RoundTrip, UpdateAndAppendKeepEveryOtherVariable) {
    // Create a script, then replace some variables in place and append new ones, several times
    // over; after each call the script must recreate the workspace as it stands.
    kalvex::WarningCapture quiet;
    Runtime& rt = Runtime::instance();
    fs::path script = dir_ / "kept.k";
    for (int seed = 1; seed <= seedCount() / 3; ++seed) {
        // The factor gives this test other generator seeds than the first one: 1 becomes 7919, 2
        // becomes 15838.
        roundtrip::RandomValues values(static_cast<std::uint64_t>(seed) * 7919);
        std::vector<std::pair<std::string, vxArray>> current;
        for (int i = 0; i < 4; ++i) current.emplace_back("k" + std::to_string(i), values.any());
        std::vector<vxArray> create{vxArray::charRowUtf8(script.string())};
        for (auto& [name, value] : current) rt.base().set(name, value);
        kalvex::callFunction("kalvex.io.saveVariablesToScript", create, 0);
        // Round 0 appends n0 and replaces k0, round 1 only updates k1, round 2 appends n2 and
        // replaces k2.
        for (int round = 0; round < 3; ++round) {
            // Update one existing variable, append one new variable.
            std::string updated = current[static_cast<std::size_t>(round) % current.size()].first;
            std::string added = "n" + std::to_string(round);
            for (auto& [name, value] : current)
                if (name == updated) value = values.any();
            current.emplace_back(added, values.any());
            rt.base().clear();
            for (auto& [name, value] : current) rt.base().set(name, value);
            const char* mode = round % 2 ? "Update" : "Append";
            std::vector<vxArray> names{vxArray::charRowUtf8(updated)};
            // An Update round puts the new variable in the workspace but leaves it out of the
            // names passed.
            if (round % 2 == 0) names.push_back(vxArray::charRowUtf8(added));
            vxArray nameCell = vxArray::cell({1, names.size()});
            for (std::size_t k = 0; k < names.size(); ++k) nameCell.setCell(k, names[k]);
            try {
                kalvex::callFunction("kalvex.io.saveVariablesToScript",
                                     {vxArray::charRowUtf8(script.string()), nameCell, vxArray::charRowUtf8("SaveMode"),
                                      vxArray::charRowUtf8(mode)},
                                     0);
            } catch (const HostUserError& e) {
                FAIL() << "seed " << seed << " round " << round << ": " << e.identifier() << ": " << e.text();
            }
            // An Update does not add the new variable: the script does not define it yet.
            if (round % 2) current.pop_back();
            std::string code = testsupport::readFile(script.string());
            // Cleared again so that variables the call did not name must also come from the
            // script.
            rt.base().clear();
            {
                kalvex::FrameGuard frame(kalvex::Frame{&rt.base(), script.string(), ""});
                rt.evaluate(code, rt.base());
            }
            for (const auto& [name, value] : current) {
                const vxArray* back = rt.base().find(name);
                ASSERT_NE(back, nullptr) << "seed " << seed << " round " << round << ": " << name << "\n" << code;
                EXPECT_TRUE(sameValue(value, *back)) << "seed " << seed << " round " << round << ": " << name
                                                     << "\n  want " << kalvex::describe(value) << "\n  got  "
                                                     << kalvex::describe(*back) << "\n" << code;
            }
        }
        rt.base().clear();
        // The next seed reuses this file name and must start without it. Removing a kvd file that
        // was not written is no error; remove just returns false.
        fs::remove(script);
        fs::remove(dir_ / "kept.kvd");
    }
}

}  // namespace
