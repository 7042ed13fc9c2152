// s(k).f = v, c{k} = v and x(k) = v with literal positions change the variable in place; the same
// statement with the positions in single variables takes the general way. Both must give the same
// values and errors.
#include "Support.hpp"

#include <regex>

namespace kalvex::testing {
namespace {

class InPlaceAssign : public InterpTest {};

// The statement with every literal index of "s(...).", "c{...}" and "x(...)" replaced by a
// variable of class single: no in-place shortcut takes such positions.
std::string withIndexVariables(const std::string& code) {
    std::string out, pre;
    static const std::regex literalIndex(R"(\b([scx])([({])([0-9]+)(?:,([0-9]+))?([)}]))");
    std::smatch m;
    std::string rest = code;
    int n = 0;
    while (std::regex_search(rest, m, literalIndex)) {
        const std::string a = "i" + std::to_string(n++);
        pre += a + " = single(" + m[3].str() + "); ";
        std::string repl = m[1].str() + m[2].str() + a;
        if (m[4].matched) {
            const std::string b = "i" + std::to_string(n++);
            pre += b + " = single(" + m[4].str() + "); ";
            repl += "," + b;
        }
        out += m.prefix().str() + repl + m[5].str();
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
        "c = cell(1, 3); c{2} = 'x'; c{3} = c; c{1} = [];",
        "c = cell(2, 2); c{2,1} = 1; c{4} = 2; c{5} = 3;",    // a matrix grows only by two positions
        "c = cell(2, 2); c{3,3} = 1;",
        "c = {1}; c{3} = 'a';",
        "c = {1}; t = c; c{1} = 2;",
        "c = 5; c{1} = 2;",
        "c = \"abc\"; c{1} = 'x';",
        "c = cell(1, 2); c{0} = 1;",
        "x = zeros(2); x(2,2) = 5; x(4) = 6; x(2,2,1) = 7;",
        "x = zeros(2); x(5) = 1;",
        "x = int8([1 2]); x(1) = 300;",
        "x = [1 2]; x(1) = int8(5);",
        "x = 'abc'; x(2) = 'Z'; x(1) = 65;",
        "x = {1, 2}; x(1) = {5}; x(2) = 3;",
        "x = [1 2]; t = x; x(1) = 9;",
        "x = true(1, 2); x(1) = false; x(2) = 2;",
        "x = [1 2]; x(1) = 1i;",
        "x = [1 2]; x(2) = [];",
        "x = sparse([1 0]); x(2) = 5;",
        "x = struct('a', 1); x(1) = 5;",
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
        for (const char* name : {"s", "t", "c", "x"}) {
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
