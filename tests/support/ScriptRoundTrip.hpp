// The round trip through a generated script, shared by the test programs: save the variables of
// a workspace with the library, clear the workspace, run the script there, and compare every
// variable with its original bit for bit.
#pragma once

#include "driver/ModuleEntry.hpp"
#include "refhost/core/Array.hpp"
#include "refhost/core/Runtime.hpp"
#include "refhost/core/Utf.hpp"
#include "refhost/interp/Interpreter.hpp"
#include "refhost/startup/HostStartup.hpp"
#include "tests/support/TextFiles.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

using Variables = std::vector<std::pair<std::string, vxArray>>;
// How a value that came back is compared with the one saved.
using SameValue = std::function<bool(const vxArray& saved, const vxArray& back)>;

inline bool bitForBit(const vxArray& saved, const vxArray& back) { return kalvex::identical(saved, back); }

// Starts the host and registers the library (each only once per process).
inline void startHostAndLibrary() {
    kalvex::initializeHost();
    KLInitialize_libqxsavevars();
}

// Saves every variable of ws into the script through the library's function, called by name as
// code calls it from ws; options are its further arguments. Returns its two outputs: the names
// written as code and the names left to the KVD-file.
inline std::vector<vxArray> saveWorkspace(kalvex::Workspace& ws, const std::string& script,
                                          const std::vector<vxArray>& options = {}) {
    startHostAndLibrary();
    std::vector<vxArray> args{vxArray::charRowUtf8(script)};
    args.insert(args.end(), options.begin(), options.end());
    kalvex::FrameGuard frame(kalvex::Frame{&ws, "", ""});
    return kalvex::callFunction("kalvex.io.saveVariablesToScript", std::move(args), 2);
}

// Clears ws and runs the script in it, with a frame of its own, as run(script) does.
inline void clearAndRun(kalvex::Workspace& ws, const std::string& script) {
    ws.clear();
    kalvex::interp::runScriptFile(script, ws);
}

// Expects every saved variable back in ws, the same value, and no other variable: the script
// clears its helper variables. `context` starts every failure message (a seed, a round).
inline void expectSameVariables(const Variables& saved, const kalvex::Workspace& ws, const std::string& script,
                                const SameValue& same = bitForBit, const std::string& context = "") {
    const std::string code = readFile(script);
    for (const auto& [name, value] : saved) {
        const vxArray* back = ws.find(name);
        if (!back) {
            ADD_FAILURE() << context << name << " was not recreated by the script\n" << code;
            continue;
        }
        EXPECT_TRUE(same(value, *back)) << context << name << "\n  saved " << kalvex::describe(value)
                                        << "\n  back  " << kalvex::describe(*back) << "\n" << code;
    }
    for (const auto& name : ws.names()) {
        bool wasSaved = false;
        for (const auto& s : saved) wasSaved = wasSaved || s.first == name;
        EXPECT_TRUE(wasSaved) << context << "the script left the variable " << name << "\n" << code;
    }
}

// Where a round trip expects a variable: true for the KVD-file, false for code, nullopt where
// the test does not know (a random value that the limits may or may not refuse).
using WhereExpected = std::function<std::optional<bool>(const std::string& name, const vxArray& value)>;

// Exactly the named variables go to the KVD-file; every other one is written as code.
inline WhereExpected inKvdFile(std::set<std::string> names) {
    return [names = std::move(names)](const std::string& name, const vxArray&) -> std::optional<bool> {
        return names.count(name) > 0;
    };
}
inline WhereExpected allAsCode() { return inKvdFile({}); }

// The texts of a cell array of names, as the library returns them.
inline std::set<std::string> namesIn(const vxArray& cell) {
    std::set<std::string> names;
    for (vxSize k = 0; k < cell.numel(); ++k) {
        const vxArray name = cell.cellAt(k);
        names.insert(kalvex::utf8Of(std::u16string_view(name.elements<char16_t>(), name.numel())));
    }
    return names;
}

// Checks the library's two outputs against where each saved variable was expected, and that
// each variable is in exactly one of them, as the script writes it: a variable left to the
// KVD-file is assigned from saveVarsKvd, one written as code is not.
inline void expectWrittenAs(const std::vector<vxArray>& outputs, const Variables& saved, const std::string& script,
                            const WhereExpected& where, const std::string& context = "") {
    ASSERT_EQ(outputs.size(), 2u) << context;
    const std::set<std::string> asCode = namesIn(outputs[0]), toKvd = namesIn(outputs[1]);
    const std::string code = readFile(script);
    for (const auto& [name, value] : saved) {
        const bool inCode = asCode.count(name) > 0, inKvd = toKvd.count(name) > 0;
        EXPECT_NE(inCode, inKvd) << context << name << " is in " << (inCode ? "both" : "neither") << " of the name lists";
        EXPECT_EQ(code.find("\n" + name + " = saveVarsKvd." + name + ";") != std::string::npos, inKvd)
            << context << name << (inKvd ? " is listed for the KVD-file but not read from it\n"
                                         : " is listed as code but read from the KVD-file\n")
            << code;
        const std::optional<bool> expected = where(name, value);
        if (expected) {
            EXPECT_EQ(inKvd, *expected) << context << name << (*expected ? " should go to the KVD-file, "
                                                                           : " should be written as code, ")
                                        << kalvex::describe(value) << "\n" << code;
        }
    }
    EXPECT_EQ(asCode.size() + toKvd.size(), saved.size()) << context << "the name lists hold other names";
}

// The whole round trip of the variables now in ws: saved where `where` expects them, and every
// one back. Returns the library's two outputs.
inline std::vector<vxArray> expectRoundTrip(kalvex::Workspace& ws, const std::string& script, const WhereExpected& where,
                                            const std::vector<vxArray>& options = {},
                                            const SameValue& same = bitForBit, const std::string& context = "") {
    const Variables saved = ws.entries();
    std::vector<vxArray> outputs = saveWorkspace(ws, script, options);
    expectWrittenAs(outputs, saved, script, where, context);
    clearAndRun(ws, script);
    expectSameVariables(saved, ws, script, same, context);
    return outputs;
}

}  // namespace testsupport
