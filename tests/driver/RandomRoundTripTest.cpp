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

using roundtrip::withAbsentAsEmpty;

bool sameValue(const vxArray& a, const vxArray& b);

// Function handles are compared by their text and by what they do: each pair is called with
// the same argument and must give the same values (or the same error), so that a handle that
// lost the values it captured is found.
bool callsAgree(const vxArray& a, const vxArray& b) {
    if (a.isNull() || b.isNull()) return a.isNull() == b.isNull();
    if (a.classID() == vxFUNCTION_CLASS) {
        auto call = [](const vxArray& h, std::string& error) {
            std::vector<vxArray> args{vxArray::scalar(0.5)};
            try {
                return Runtime::instance().callHandle(h, args, 1);
            } catch (const HostUserError& e) {
                error = e.identifier();
                return std::vector<vxArray>{};
            }
        };
        std::string errorA, errorB;
        const std::vector<vxArray> outA = call(a, errorA), outB = call(b, errorB);
        if (errorA != errorB || outA.size() != outB.size()) return false;
        for (std::size_t i = 0; i < outA.size(); ++i)
            if (!sameValue(outA[i], outB[i])) return false;
        return true;
    }
    if (a.classID() == vxCELL_CLASS || a.classID() == vxSTRUCT_CLASS) {
        for (std::size_t k = 0; k < a.data().elems().size() && k < b.data().elems().size(); ++k)
            if (!callsAgree(a.data().elems()[k], b.data().elems()[k])) return false;
    }
    return true;
}

bool sameValue(const vxArray& a, const vxArray& b) {
    const vxArray x = withAbsentAsEmpty(a), y = withAbsentAsEmpty(b);
    return kalvex::identical(x, y) && callsAgree(x, y);
}

// Names of functions that generated code calls (and of the statements that load and clear the
// KVD-file), which people also give their variables.
const std::vector<std::string>& functionNames() {
    static const std::vector<std::string> names = {
        "uint8", "cell",  "reshape", "zeros",  "complex", "struct", "char",    "double", "true",  "false", "NaN",
        "Inf",   "load",  "clear",   "logical", "sparse", "int8",   "int64",   "single", "newline", "convertCharsToStrings",
        "data"};
    return names;
}

// The i-th of a few distinct function names for a seed.
std::string functionName(std::uint64_t seed, int i) {
    const auto& names = functionNames();
    return names[(seed + 5 * static_cast<std::uint64_t>(i)) % names.size()];
}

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

    // maxElements: the MaximumArraySize the options give.
    void checkSeed(std::uint64_t seed, std::vector<vxArray> options, bool namedLikeFunctions = false,
                   vxSize maxElements = 1000) {
        kalvex::WarningCapture quiet;
        roundtrip::RandomValues values(seed);
        kalvex::Workspace& ws = Runtime::instance().base();
        for (int i = 0; i < 6; ++i) {
            // Some names are long, so that statements break before their first bracket.
            std::string name = "v" + std::to_string(i) + (seed % 3 == 0 ? std::string(30 + 5 * i, 'x') : "");
            // Half of the variables named like functions, which hide them from later code.
            if (namedLikeFunctions && i % 2 == 0) name = functionName(seed, i);
            if (namedLikeFunctions && i % 2 == 1 && seed % 2) name = functionName(seed, i);
            ws.set(name, values.any());
        }
        const std::string script = (dir_ / ("rt" + std::to_string(seed) + ".k")).string();
        const std::string context = "seed " + std::to_string(seed) + ": ";
        try {
            // A variable named like a function may be read from the KVD-file for what it hides.
            const auto where = [&](const std::string& name, const vxArray& value) -> std::optional<bool> {
                const auto& f = functionNames();
                if (std::find(f.begin(), f.end(), name) != f.end()) return std::nullopt;
                return roundtrip::surelyInKvdFile(value, maxElements);
            };
            testsupport::expectRoundTrip(ws, script, where, options, sameValue, context);
        } catch (const HostUserError& e) {
            FAIL() << context << e.identifier() << ": " << e.text();
        }
    }

    fs::path dir_;
};

TEST_F(RoundTrip, RandomWorkspacesComeBackIdentical) {
    for (int seed = 1, last = roundtrip::seedCount(); seed <= last; ++seed) checkSeed(static_cast<std::uint64_t>(seed), {});
}

TEST_F(RoundTrip, SmallLimitsSendMoreToTheKvdFile) {
    for (int seed = 1000, last = 1000 + roundtrip::seedCount() / 2; seed < last; ++seed)
        checkSeed(static_cast<std::uint64_t>(seed),
                  {vxArray::charRowUtf8("MaximumArraySize"), vxArray::scalar(8), vxArray::charRowUtf8("MaximumNestingLevel"),
                   vxArray::scalar(1)},
                  false, 8);
}

TEST_F(RoundTrip, SliceFormatsAndNarrowLines) {
    for (int seed = 2000, last = 2000 + roundtrip::seedCount() / 2; seed < last; ++seed)
        checkSeed(static_cast<std::uint64_t>(seed),
                  {vxArray::charRowUtf8("MultiDimensionalFormat"), vxArray::fromDoubles({1, 2}, {seed % 2 ? 1.0 : 2.0, 3.0}),
                   vxArray::charRowUtf8("MaximumTextWidth"), vxArray::scalar(32)});
}

TEST_F(RoundTrip, VariablesNamedLikeFunctions) {
    for (int seed = 3000, last = 3000 + roundtrip::seedCount(); seed < last; ++seed) checkSeed(static_cast<std::uint64_t>(seed), {}, true);
    for (int seed = 4000, last = 4000 + roundtrip::seedCount() / 3; seed < last; ++seed)
        checkSeed(static_cast<std::uint64_t>(seed),
                  {vxArray::charRowUtf8("MultiDimensionalFormat"), vxArray::fromDoubles({1, 2}, {1.0, 2.0}),
                   vxArray::charRowUtf8("MaximumArraySize"), vxArray::scalar(8)},
                  true, 8);
}

TEST_F(RoundTrip, UpdateAndAppendKeepEveryOtherVariable) {
    // Create a script, then replace some variables in place and append new ones, several times
    // over; after each call the script must recreate the workspace as it stands.
    kalvex::WarningCapture quiet;
    Runtime& rt = Runtime::instance();
    fs::path script = dir_ / "kept.k";
    for (int seed = 1, last = roundtrip::seedCount() / 3; seed <= last; ++seed) {
        roundtrip::RandomValues values(static_cast<std::uint64_t>(seed) * 7919);
        std::vector<std::pair<std::string, vxArray>> current;
        // Every other seed names the variables like functions that generated code calls.
        const bool functionNamed = seed % 2 == 0;
        auto nameOf = [&](const char* prefix, int i, int k) {
            return functionNamed ? functionName(static_cast<std::uint64_t>(seed), k) : prefix + std::to_string(i);
        };
        for (int i = 0; i < 4; ++i) current.emplace_back(nameOf("k", i, i), values.any());
        for (auto& [name, value] : current) rt.base().set(name, value);
        testsupport::saveWorkspace(rt.base(), script.string());
        for (int round = 0; round < 3; ++round) {
            // Update one existing variable, append one new variable.
            std::string updated = current[static_cast<std::size_t>(round) % current.size()].first;
            std::string added = nameOf("n", round, 4 + round);
            for (auto& [name, value] : current)
                if (name == updated) value = values.any();
            current.emplace_back(added, values.any());
            rt.base().clear();
            for (auto& [name, value] : current) rt.base().set(name, value);
            const char* mode = round % 2 ? "Update" : "Append";
            std::vector<std::string> names{updated};
            if (round % 2 == 0) names.push_back(added);
            vxArray nameCell = vxArray::cell({1, names.size()});
            for (std::size_t k = 0; k < names.size(); ++k) nameCell.setCell(k, vxArray::charRowUtf8(names[k]));
            const std::string context = "seed " + std::to_string(seed) + " round " + std::to_string(round) + ": ";
            try {
                const auto outputs = testsupport::saveWorkspace(
                    rt.base(), script.string(), {nameCell, vxArray::charRowUtf8("SaveMode"), vxArray::charRowUtf8(mode)});
                testsupport::Variables selected;
                for (const auto& [name, value] : current)
                    if (std::find(names.begin(), names.end(), name) != names.end()) selected.emplace_back(name, value);
                testsupport::expectWrittenAs(outputs, selected, script.string(),
                                             [&](const std::string&, const vxArray& value) -> std::optional<bool> {
                                                 if (functionNamed) return std::nullopt;
                                                 return roundtrip::surelyInKvdFile(value, 1000);
                                             },
                                             context);
            } catch (const HostUserError& e) {
                FAIL() << context << e.identifier() << ": " << e.text();
            }
            // An Update does not add the new variable: the script does not define it yet.
            if (round % 2) current.pop_back();
            testsupport::clearAndRun(rt.base(), script.string());
            testsupport::expectSameVariables(current, rt.base(), script.string(), sameValue, context);
        }
        rt.base().clear();
        fs::remove(script);
        fs::remove(dir_ / "kept.kvd");
    }
}

}  // namespace
