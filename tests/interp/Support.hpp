// Shared fixture of the interpreter tests: a clean base workspace, captured output, temporary
// folders.
#pragma once

#include "host/messages.hpp"
#include "refhost/core/Array.hpp"
#include "refhost/core/Output.hpp"
#include "refhost/core/Runtime.hpp"
#include "refhost/interp/Interpreter.hpp"
#include "refhost/startup/HostStartup.hpp"
#include "tests/support/ScratchFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace kalvex::testing {

// A scratch folder of the test's own.
using TempFolder = testsupport::ScratchFolder;

class InterpTest : public ::testing::Test {
protected:
    void SetUp() override {
        initializeHost();
        ws().clear();
        output.clear();
        // The writer captures this fixture, so TearDown has to replace it before the fixture is
        // destroyed.
        setOutputWriter([this](std::string_view s) { output.append(s); });
    }
    void TearDown() override {
        setOutputWriter(nullptr);
        ws().clear();
        Runtime::instance().forgetFile("");
    }
    static Workspace& ws() { return Runtime::instance().base(); }
    static void run(const std::string& code) { interp::runCode(code, ws()); }
    // A missing variable records a test failure without throwing, and the test goes on with a
    // default vxArray.
    static vxArray var(const std::string& name) {
        const vxArray* p = ws().find(name);
        if (!p) ADD_FAILURE() << "no variable " << name;
        return p ? *p : vxArray();
    }
    // The identifier of the error that running the code raises ("" when none).
    static std::string errorOf(const std::string& code, std::string* text = nullptr) {
        // Only HostUserError is caught; other exceptions leave this method. Without an error,
        // `text` keeps its old value.
        try {
            run(code);
        } catch (const HostUserError& e) {
            if (text) *text = e.text();
            return e.identifier();
        }
        return "";
    }
    std::string output;
};

// Builds one row with a column per value: row({4, 5, 6}) has dimensions {1, 3}.
inline vxArray row(std::initializer_list<double> v) {
    return vxArray::fromDoubles({1, v.size()}, std::vector<double>(v));
}

}  // namespace kalvex::testing
