// Shared fixture of the class-author API tests: the class-system fixture with the library
// loaded, and helpers to reach the generator behind a stream variable.
#pragma once

#include "api/ApiClasses.hpp"
#include "driver/ModuleEntry.hpp"
#include "generator/SaveVarsStream.hpp"
#include "refhost/services/Warnings.hpp"
#include "tests/classes/ClassTestSupport.hpp"

#include <string>
#include <vector>

namespace kalvex::testing {

inline const std::string kInternal = "kalvex.io.savevars.internal.";

class ApiTest : public ClassTest {
protected:
    static void SetUpTestSuite() {
        ClassTest::SetUpTestSuite();
        KLInitialize_libqxsavevars();
    }
    // A stream with a generator of its own in the workspace variable.
    static void makeDetachedStream(const std::string& var) {
        run(var + " = " + kInternal + "VarStream('" + SaveVars::kDetachedStreamText + "');");
    }
    static SaveVars::SaveVarsStream* generatorOf(const std::string& var) {
        const vxArray* v = ws().find(var);
        return v ? SaveVars::SaveVarsStream::getDataObject(v) : nullptr;
    }
    // The error a piece of code raises, with its text.
    static std::pair<std::string, std::string> failureOf(const std::string& code) {
        std::string text;
        std::string id = errorOf(code, &text);
        return {id, text};
    }
};

}  // namespace kalvex::testing
