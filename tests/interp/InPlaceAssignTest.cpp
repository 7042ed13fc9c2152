// s(k).f = v with literal positions changes the struct array in place; the same statement with
// the positions in variables takes the general way. Both must give the same values and errors.
#include "Support.hpp"

#include <regex>

namespace kalvex::testing {
namespace {

class InPlaceAssign : public InterpTest {};

// The statement with every literal index of "s(...)" replaced by a variable.
std::string withIndexVariables(const std::string& code) {
    std::string out, pre;
    static const std::regex literalIndex(R"(s\(([0-9]+)(?:,([0-9]+))?\)\.)");
    std::smatch m;
    std::string rest = code;
    int n = 0;
    while (std::regex_search(rest, m, literalIndex)) {
        const std::string a = "i" + std::to_string(n++);
        pre += a + " = " + m[1].str() + "; ";
        std::string repl = "s(" + a;
        if (m[2].matched) {
            const std::string b = "i" + std::to_string(n++);
            pre += b + " = " + m[2].str() + "; ";
            repl += "," + b;
        }
        out += m.prefix().str() + repl + ").";
        rest = m.suffix().str();
    }
    return pre + out + rest;
}

TEST_F(InPlaceAssign, SameResultsAsTheGeneralWay) {
    const char* cases[] = {
        "s = struct; s(1).a = 1; s(2).a = 2; s(3).b = 'x';",  // grows a row, adds a field
        "s = struct('a', {1; 2}); s(4).a = 4;",                // a column grows along its length
        "s = struct('a', {1, 2; 3, 4}); s(2,1).a = 9; s(3).a = 7;",
        "s = struct('a', {1, 2; 3, 4}); s(5).a = 1;",          // a matrix cannot grow by a linear index
        "s = struct('a', {1, 2; 3, 4}); s(3,3).a = 1;",        // but by two positions
        "s = struct; s(1,3).a = 1; s(2,1).b = 2;",
        "s = struct('a', {}); s(2).a = 5;",
        "s = struct('a', {}); s(3,1).a = 5;",
        "s = struct('a', 1); t = s; s(2).a = 2; s(1).a = 3;",  // t keeps its value
        "s = struct('a', 1); s(1).a = s; s(2).a = s;",         // the value is the array itself
        "s = 5; s(2).a = 1;",                                  // not a struct array
        "s = struct('a', 1); s(0).a = 1;",
        "s = struct('a', 1); s(1.5).a = 1;",
        "s = struct('a', 1); s(2).a = [];",
    };
    for (const char* c : cases) {
        ws().clear();
        std::string fastError, generalError;
        const std::string fastId = errorOf(c, &fastError);
        const Workspace fast = ws();
        ws().clear();
        const std::string general = withIndexVariables(c);
        const std::string generalId = errorOf(general, &generalError);
        EXPECT_EQ(fastId, generalId) << c << " | " << general;
        EXPECT_EQ(fastError, generalError) << c;
        for (const char* name : {"s", "t"}) {
            const vxArray* a = fast.find(name);
            const vxArray* b = ws().find(name);
            ASSERT_EQ(a == nullptr, b == nullptr) << c << " " << name;
            if (a) {
                EXPECT_TRUE(identical(*a, *b)) << c << " " << name;
            }
        }
    }
}

TEST_F(InPlaceAssign, WorkspaceNamesStayFoundAfterRemovals) {
    run("a = 1; b = 2; c = 3; d = 4;");
    run("clear b");
    run("e = 5; c = 30;");
    EXPECT_EQ(ws().names(), (std::vector<std::string>{"a", "c", "d", "e"}));
    const vxArray c = var("c"), d = var("d");
    EXPECT_EQ(vxGetScalar(&c), 30);
    EXPECT_EQ(vxGetScalar(&d), 4);
    EXPECT_EQ(ws().find("b"), nullptr);
    run("b = 6;");
    EXPECT_EQ(ws().names().back(), "b");
}

}  // namespace
}  // namespace kalvex::testing
