// The strongest check of the library: save random workspaces, clear them, run the generated
// script, and compare every variable with its original.
#include "RandomValues.hpp"

#include "host/messages.hpp"
#include "refhost/core/Runtime.hpp"
#include "refhost/services/Warnings.hpp"
#include "tests/support/ScratchFolder.hpp"
#include "tests/support/ScriptRoundTrip.hpp"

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
    if (a.isNull()) return vxArray::numeric(vxDOUBLE_CLASS, {0, 0});
    if (a.classID() != vxCELL_CLASS && a.classID() != vxSTRUCT_CLASS) return a;
    vxArray copy = a;
    for (auto& e : copy.mut().elems) e = withAbsentAsEmpty(e);
    return copy;
}

bool sameValue(const vxArray& a, const vxArray& b) { return kalvex::identical(withAbsentAsEmpty(a), withAbsentAsEmpty(b)); }

class RoundTrip : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::startHostAndLibrary();
        dir_ = testsupport::makeScratchFolder("kalvex-roundtrip");
        Runtime::instance().base().clear();
    }
    void TearDown() override {
        Runtime::instance().base().clear();
        testsupport::removeScratchFolder(dir_.string());
    }

    void checkSeed(std::uint64_t seed, std::vector<vxArray> options) {
        kalvex::WarningCapture quiet;
        roundtrip::RandomValues values(seed);
        kalvex::Workspace& ws = Runtime::instance().base();
        for (int i = 0; i < 6; ++i) {
            // Some names are long, so that statements break before their first bracket.
            std::string name = "v" + std::to_string(i) + (seed % 3 == 0 ? std::string(30 + 5 * i, 'x') : "");
            ws.set(name, values.any());
        }
        const std::string script = (dir_ / ("rt" + std::to_string(seed) + ".k")).string();
        const std::string context = "seed " + std::to_string(seed) + ": ";
        try {
            testsupport::expectRoundTrip(ws, script, options, sameValue, context);
        } catch (const HostUserError& e) {
            FAIL() << context << e.identifier() << ": " << e.text();
        }
    }

    static int seedCount() {
        const char* s = std::getenv("KALVEX_ROUNDTRIP_SEEDS");
        return s && *s ? std::atoi(s) : 60;
    }

    fs::path dir_;
};

TEST_F(RoundTrip, RandomWorkspacesComeBackIdentical) {
    for (int seed = 1; seed <= seedCount(); ++seed) checkSeed(static_cast<std::uint64_t>(seed), {});
}

TEST_F(RoundTrip, SmallLimitsSendMoreToTheKvdFile) {
    for (int seed = 1000; seed < 1000 + seedCount() / 2; ++seed)
        checkSeed(static_cast<std::uint64_t>(seed),
                  {vxArray::charRowUtf8("MaximumArraySize"), vxArray::scalar(8), vxArray::charRowUtf8("MaximumNestingLevel"),
                   vxArray::scalar(1)});
}

TEST_F(RoundTrip, SliceFormatsAndNarrowLines) {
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
        roundtrip::RandomValues values(static_cast<std::uint64_t>(seed) * 7919);
        std::vector<std::pair<std::string, vxArray>> current;
        for (int i = 0; i < 4; ++i) current.emplace_back("k" + std::to_string(i), values.any());
        for (auto& [name, value] : current) rt.base().set(name, value);
        testsupport::saveWorkspace(rt.base(), script.string());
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
            if (round % 2 == 0) names.push_back(vxArray::charRowUtf8(added));
            vxArray nameCell = vxArray::cell({1, names.size()});
            for (std::size_t k = 0; k < names.size(); ++k) nameCell.setCell(k, names[k]);
            try {
                testsupport::saveWorkspace(rt.base(), script.string(),
                                           {nameCell, vxArray::charRowUtf8("SaveMode"), vxArray::charRowUtf8(mode)});
            } catch (const HostUserError& e) {
                FAIL() << "seed " << seed << " round " << round << ": " << e.identifier() << ": " << e.text();
            }
            // An Update does not add the new variable: the script does not define it yet.
            if (round % 2) current.pop_back();
            testsupport::clearAndRun(rt.base(), script.string());
            testsupport::expectSameVariables(current, rt.base(), script.string(), sameValue,
                                             "seed " + std::to_string(seed) + " round " + std::to_string(round) + ": ");
        }
        rt.base().clear();
        fs::remove(script);
        fs::remove(dir_ / "kept.kvd");
    }
}

}  // namespace
