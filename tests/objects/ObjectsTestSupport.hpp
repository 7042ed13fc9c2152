// Shared fixture of the object-writer tests: classdef files in a folder on the search path, the
// library loaded, one variable written through the generator (with a stream bound to it, as a
// call binds one), and whole calls saved, cleared and run again.
#pragma once

#include "driver/ScriptOutput.hpp"
#include "generator/SaveVarsBasics.hpp"
#include "host/services.hpp"
#include "refhost/core/Array.hpp"
#include "refhost/core/Runtime.hpp"
#include "tests/api/ApiTestSupport.hpp"
#include "tests/support/ScriptRoundTrip.hpp"
#include "tests/support/TextFiles.hpp"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace kalvex::testing {

struct WrittenVariable {
    bool asCode = false;
    std::string text;
    std::vector<std::string> runTime;
    std::uint32_t code = 0;
    std::string failedName;
};

class ObjectsTest : public ApiTest {
protected:
    // Writes the workspace variable with the default limits (or those given).
    static WrittenVariable write(const std::string& name,
                                 const SaveVarsTypeForVarStream::CutoffSizeStruct* limits = nullptr) {
        auto gen = std::make_shared<SaveVars::SaveVarsStream>();
        gen->setCutOffSizes();
        if (limits) gen->setCutOffSizes(*limits);
        vxArrayPtr stream(SaveVars::createVarStream(gen));
        gen->setVxArray(stream.get());
        WrittenVariable w;
        std::FILE* f = std::tmpfile();
        SaveVars::ScriptOutput out;
        out.file = f;
        SaveVars::VariableCode code = SaveVars::saveOneVariable(*gen, ws().find(name), name, out.runTimePropertyNames);
        SaveVars::writeVariable(out, code);
        w.asCode = code.asCode;
        w.runTime = out.runTimePropertyNames;
        w.code = gen->getReasonCode();
        w.failedName = gen->getFailedName();
        std::fflush(f);
        std::rewind(f);
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) w.text.append(buf, n);
        std::fclose(f);
        SaveVars::detachVarStream(stream.get());
        return w;
    }
    static std::string code(const std::string& name) { return write(name).text; }

    // Saves the named variables (all when none) where `where` expects them (as code unless
    // said otherwise), clears the workspace, runs the script and checks that every variable
    // comes back identical. Returns the script.
    std::string roundTrip(const std::string& file, const std::vector<std::string>& names = {},
                          const testsupport::WhereExpected& where = testsupport::allAsCode()) {
        std::vector<std::pair<std::string, vxArray>> before;
        for (const auto& [n, v] : ws().entries())
            if (names.empty() || std::find(names.begin(), names.end(), n) != names.end()) before.emplace_back(n, v);
        std::string call = "kalvex.io.saveVariablesToScript('" + folder() + "/" + file + "'";
        if (!names.empty()) {
            call += ", {";
            for (std::size_t k = 0; k < names.size(); ++k) call += (k ? ", '" : "'") + names[k] + "'";
            call += "}";
        }
        run("[roundTripAsCode, roundTripToKvd] = " + call + ");");
        const std::vector<vxArray> outputs{*ws().find("roundTripAsCode"), *ws().find("roundTripToKvd")};
        testsupport::expectWrittenAs(outputs, before, folder() + "/" + file, where);
        const std::string script = testsupport::readFile(folder() + "/" + file);
        ws().clear();
        interp::runScriptFile(folder() + "/" + file, ws());
        for (const auto& [n, v] : before) {
            const vxArray* back = ws().find(n);
            EXPECT_NE(back, nullptr) << n << "\n" << script;
            if (back) {
                EXPECT_TRUE(identical(*back, v)) << n << ": " << describe(*back) << "\n" << script;
            }
        }
        EXPECT_EQ(ws().find("saveVarsTmp"), nullptr) << script;
        return script;
    }
    // The statement lines of a script (after the header and the load line).
    static std::vector<std::string> body(const std::string& script) {
        std::vector<std::string> out;
        std::size_t pos = 0;
        while (pos < script.size()) {
            std::size_t end = script.find('\n', pos);
            if (end == std::string::npos) end = script.size();
            std::string line = script.substr(pos, end - pos);
            pos = end + 1;
            if (line.empty() || line[0] == '%' || line.find_first_not_of(' ') == std::string::npos) continue;
            out.push_back(line);
        }
        return out;
    }
};

inline std::string lines(std::initializer_list<const char*> ls) {
    std::string out;
    for (const char* l : ls) out.append(l).append("\n");
    return out;
}

}  // namespace kalvex::testing
