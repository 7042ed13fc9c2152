// Shared fixture of the class-system tests: one folder of classdef files on the search path for
// the whole program (class names are unique per test), a clean base workspace, captured output.
#pragma once

#include "host/messages.hpp"
#include "refhost/classes/Classes.hpp"
#include "refhost/core/Runtime.hpp"
#include "refhost/interp/Interpreter.hpp"
#include "tests/support/ScratchFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace kalvex::testing {

class ClassTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        initializeHost();
        if (folder().empty()) {
            folder() = testsupport::makeScratchFolder("kalvex-classes");
            interp::addSearchFolder(folder());
            std::atexit([] { testsupport::removeScratchFolder(folder()); });
        }
    }
    void SetUp() override {
        ws().clear();
        output.clear();
        interp::setOutputWriter([this](std::string_view s) { output.append(s); });
    }
    void TearDown() override {
        interp::setOutputWriter(nullptr);
        ws().clear();
    }
    static std::string& folder() {
        static std::string f;
        return f;
    }
    // Writes Name.k into the class folder.
    static void define(const std::string& name, const std::string& text) {
        std::ofstream(folder() + "/" + name + ".k", std::ios::binary) << text;
    }
    static Workspace& ws() { return Runtime::instance().base(); }
    static void run(const std::string& code) { interp::runCode(code, ws()); }
    static vxArray var(const std::string& name) {
        const vxArray* p = ws().find(name);
        if (!p) ADD_FAILURE() << "no variable " << name;
        return p ? *p : vxArray();
    }
    static double num(const std::string& expr) {
        vxArray v = interp::evaluateExpression(expr, ws());
        if (v.isNull() || v.numel() < 1) {
            ADD_FAILURE() << expr << " gave no value";
            return 0;
        }
        if (v.classID() == vxLOGICAL_CLASS) return v.elements<std::uint8_t>()[0];
        if (v.classID() != vxDOUBLE_CLASS) {
            ADD_FAILURE() << expr << " is " << describe(v);
            return 0;
        }
        return v.elements<double>()[0];
    }
    static std::string text(const std::string& expr) {
        vxArray v = interp::evaluateExpression(expr, ws());
        if (v.isNull() || v.classID() != vxCHAR_CLASS) {
            ADD_FAILURE() << expr << " is not text";
            return "";
        }
        return ustring_to_utf8(std::u16string_view(v.elements<char16_t>(), v.numel()));
    }
    // The identifier of the error that running the code raises ("" when none).
    static std::string errorOf(const std::string& code, std::string* msg = nullptr) {
        try {
            run(code);
        } catch (const HostUserError& e) {
            if (msg) *msg = e.text();
            return e.identifier();
        }
        return "";
    }
    std::string output;
};

}  // namespace kalvex::testing
