// When an entry at the prompt is whole and when the console reads another line.
#include "console/InputCompleteness.hpp"

#include <gtest/gtest.h>

namespace {

// Passes pieces of typed text to needsMoreLines and compares its answer with the table, then
// checks that definesFunctions sees a function behind a blank line and a comment.
TEST(EntryCompleteness, BlocksBracketsCommentsAndFunctions) {
    // An end closes only the innermost block: the one-line if uses up its own, so the function
    // around it still waits, while the end in x(end) closes nothing.
    struct Case {
        const char* text;
        bool more;
    } cases[] = {
        {"x = 1\n", false},
        {"for k = 1:3\n", true},
        {"for k = 1:3\ndisp(k)\nend\n", false},
        {"x = [1 2\n", true},
        {"x = 1 + ...\n", true},
        {"x = 1 % not a continuation ...\n", false},
        {"%{\n", true},
        {"%{\nnote\n%{\ninner\n%}\n", true},
        {"%{\nnote\n%}\n", false},
        {"function y = f(x)\n", true},
        {"function y = f(x)\ny = 2*x;\n", true},
        {"function y = f(x)\nif x, y = 1; else, y = 2; end\n", true},
        {"function y = f(x)\ny = x(end);\nend\n", false},
        {"x = y(end)\n", false},
        {"x = 'unterminated\n", false},  // the parser reports it
    };
    for (const auto& c : cases) EXPECT_EQ(kalvex::console::needsMoreLines(c.text), c.more) << c.text;
    EXPECT_TRUE(kalvex::console::definesFunctions("\n% note\nfunction f\nend\n"));
    EXPECT_FALSE(kalvex::console::definesFunctions("x = 1\n"));
}

}  // namespace
