// The round trip through a generated script, shared by the test programs: save the variables of
// a workspace with the library, clear the workspace, run the script there, and compare every
// variable with its original bit for bit.
#pragma once

#include "driver/ModuleEntry.hpp"
#include "refhost/core/Array.hpp"
#include "refhost/core/Runtime.hpp"
#include "refhost/interp/Interpreter.hpp"
#include "refhost/startup/HostStartup.hpp"
#include "tests/support/TextFiles.hpp"

#include <gtest/gtest.h>

#include <functional>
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

// The whole round trip of the variables now in ws. Returns the library's two outputs.
inline std::vector<vxArray> expectRoundTrip(kalvex::Workspace& ws, const std::string& script,
                                            const std::vector<vxArray>& options = {},
                                            const SameValue& same = bitForBit, const std::string& context = "") {
    const Variables saved = ws.entries();
    std::vector<vxArray> outputs = saveWorkspace(ws, script, options);
    clearAndRun(ws, script);
    expectSameVariables(saved, ws, script, same, context);
    return outputs;
}

}  // namespace testsupport
