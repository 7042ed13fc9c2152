// Shared fixture of the class-system tests: one folder of classdef files on the search path for
// the whole program (class names are unique per test), a clean base workspace, captured output.
#pragma once

#include "host/messages.hpp"
#include "refhost/classes/Classes.hpp"
#include "refhost/core/Runtime.hpp"
#include "refhost/core/SearchPath.hpp"
#include "refhost/interp/Interpreter.hpp"
#include "refhost/startup/HostStartup.hpp"
#include "tests/interp/Support.hpp"
#include "tests/support/ScratchFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace kalvex::testing {

// The interpreter fixture, with a folder of classdef files on the search path.
class ClassTest : public InterpTest {
protected:
    static void SetUpTestSuite() {
        initializeHost();
        if (folder().empty()) {
            folder() = testsupport::makeScratchFolder("kalvex-classes");
            addSearchFolder(folder());
            std::atexit([] { testsupport::removeScratchFolder(folder()); });
        }
    }
    static std::string& folder() {
        static std::string f;
        return f;
    }
    // Writes Name.k into the class folder.
    static void define(const std::string& name, const std::string& text) {
        std::ofstream(folder() + "/" + name + ".k", std::ios::binary) << text;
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
};

}  // namespace kalvex::testing
