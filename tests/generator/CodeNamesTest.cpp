// The scanner of the names generated code assigns and calls, and the name rule.
#include "generator/CodeNames.hpp"
#include "generator/VariableOrder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// "target: used used ..." per statement, "*" after a use followed by "(" or "{", "!" after a
// target that is the whole variable.
std::string describe(const std::string& code) {
    std::string out;
    for (const auto& s : SaveVars::statementNames(code)) {
        if (!out.empty()) out += " | ";
        out += s.target + (s.wholeTarget ? "!" : "") + ":";
        for (std::size_t k = 0; k < s.used.size(); ++k) out += " " + s.used[k] + (s.bare[k] ? "" : "*");
    }
    return out;
}

}  // namespace

TEST(CodeNames, StatementsOfGeneratedCode) {
    struct Case {
        const char* code;
        const char* names;
    };
    const Case cases[] = {
        {"x = uint8([1 255]);", "x!: uint8*"},
        {"c{1,2} = cell(1, 2);", "c: cell*"},
        {"s(2).inner.cell = NaN;", "s: NaN"},
        {"x = [Inf -Inf 1e-5 2.5i];", "x!: Inf Inf"},
        {"t = ['it''s uint8(', newline, 'x'];", "t!: newline"},
        {"sp = zeros(2,2);\nsp(1,1) = 1;\nsp = sparse(sp);", "sp!: zeros* | sp: | sp!: sparse* sp"},
        {"m = logical( ...\n  [1 0;\n   0 1]);", "m!: logical*"},
        {"clear saveVarsTmp;", ": clear"},
        {"x = saveVarsKvd.x; % <1x1 cell> uses cell(1)", "x!: saveVarsKvd"},
        {"z = reshape(int8([1 2]), 1, 1, 2);", "z!: reshape* int8*"},
        {"p = pkg.Cls(a.b);", "p!: pkg a"},
        // Runs of numbers, signs and spaces end where a name, a field, a text or a statement begins.
        {"x = [1 -2 +3e-5 a.b 4.5e+1i'];", "x!: a"},
        {"y = 2 -b; w = 1, v = [1 2 ...\n 3 u]", "y!: b | w!: | v!: u"},
        {"q = 7 'text' 1e3.f", "q!:"},
    };
    for (const Case& c : cases) EXPECT_EQ(describe(c.code), c.names) << c.code;
}

// Whether a variable's own code calls a function of its name once the variable exists (then
// the code must build the value in a temporary first).
TEST(CodeNames, OwnNameCalledAfterAssigning) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        bool calls;
    };
    const Case cases[] = {
        {"cell", {"cell = cell(1, 2);", "cell{1} = cell(1, 1);"}, true},
        {"cell", {"cell = cell(1, 1);", "cell{1} = 5;"}, false},
        {"sparse", {"sparse = zeros(2, 2);", "sparse(1, 1) = 1;", "sparse = sparse(sparse);"}, true},
        {"sp", {"sp = zeros(2, 2);", "sp(1, 1) = 1;", "sp = sparse(sp);"}, false},
        // A method call on the object being written names the variable, not a function.
        {"north", {"north = Sensor('north');", "north.units = 'cm';", "north.calibrate(saveVarsTmp{1});"}, false},
        {"cfg", {"cfg = OcSelf;", "cfg = cfg.setMode(3);"}, false},
        {"uint8", {"uint8 = Dev;", "uint8.scale(uint8(3));"}, true},
        // A method call on an element or field reads what the statement assigns.
        {"arr", {"arr = Cv;", "arr = arr.setMode(3);", "arr(2) = Cv;", "arr(2) = arr(2).setMode(4);"}, false},
        {"s", {"s = struct('f', Cv);", "s.f = s.f.setMode(3);", "s.fg = s.f.setMode(4);"}, true},
        {"c", {"c = cell(1, 1);", "c{1} = Cv;", "c{1} = c{1}.setMode(3);"}, false},
        {"u", {"u = Hv;", "u(2) = Hv;", "u(2).update(1);"}, false},
        {"Cv", {"Cv = Cv;", "Cv = Cv.setMode(3);", "Cv(2) = Cv;", "Cv(2) = Cv(2).setMode(4);"}, true},
    };
    for (const Case& c : cases) {
        SaveVars::VariableCode code;
        code.name = c.name;
        code.lines = c.lines;
        EXPECT_EQ(SaveVars::callsOwnNameAfterAssigning(code), c.calls) << c.lines.back();
    }
}
