// Evaluation: values, indexing and assignment chains, control flow, errors.
#include "Support.hpp"

#include "refhost/builtins/Display.hpp"
#include "refhost/core/Names.hpp"
#include "refhost/core/SearchPath.hpp"
#include "refhost/core/Text.hpp"

#include <cmath>
#include <cstring>
#include <limits>

namespace kalvex::testing {
namespace {

using Eval = InterpTest;

// Writes the values straight into int64 storage. Going through double would round what lies beyond
// 2^53, and the exactness tests would then compare against an already rounded expectation.
vxArray int64Row(std::initializer_list<std::int64_t> v) {
    vxArray a = vxArray::numeric(vxINT64_CLASS, {1, v.size()});
    std::size_t k = 0;
    for (auto x : v) a.mutableElements<std::int64_t>()[k++] = x;
    return a;
}

// Covers the literal forms whose value is not just the digits read: a doubled quote stands for one
// quote in both kinds of text, [] is a 0-by-0 double, and numbers too large for a double, such as
// 1e400, become infinity with their sign kept.
TEST_F(Eval, LiteralValues) {
    run("a = 5; b = -0; c = 3+4i; d = 2.5e-3; e = 'it''s'; f = \"q\"\"uote\"; g = []; h = '';"
        "k = 0.1; m = 1e400; n = -1e400;");
    EXPECT_TRUE(identical(var("a"), vxArray::scalar(5)));
    // The sign bit is tested directly because -0.0 == 0.0 holds, so an ordinary comparison would
    // also accept a literal that lost its minus sign.
    EXPECT_TRUE(std::signbit(var("b").elements<double>()[0]));
    EXPECT_TRUE(identical(var("c"), vxArray::complexScalar(3, 4)));
    EXPECT_TRUE(identical(var("d"), vxArray::scalar(2.5e-3)));
    EXPECT_TRUE(identical(var("e"), vxArray::charRow(u"it's")));
    EXPECT_TRUE(identical(var("f"), vxArray::stringScalar(u"q\"uote")));
    EXPECT_TRUE(identical(var("g"), vxArray::numeric(vxDOUBLE_CLASS, {0, 0})));
    EXPECT_TRUE(identical(var("h"), vxArray::charRow(u"")));
    EXPECT_TRUE(identical(var("k"), vxArray::scalar(0.1)));
    EXPECT_TRUE(identical(var("m"), vxArray::scalar(std::numeric_limits<double>::infinity())));
    EXPECT_TRUE(identical(var("n"), vxArray::scalar(-std::numeric_limits<double>::infinity())));
}

// The digits must reach the integer conversion without passing through double. 9007199254740993 is
// 2^53 + 1, which a double rounds to 9007199254740992, and 9223372036854775807 would round up to
// 2^63. The matrix cases require the same exactness inside brackets.
TEST_F(Eval, SixtyFourBitLiteralsAreExact) {
    run("a = int64(9223372036854775807);"
        "b = int64([-9223372036854775808 9223372036854775807]);"
        "c = uint64(18446744073709551615);"
        "d = [int64(-9223372036854775807) int64(9007199254740993)];"
        "e = int64(99999999999999999999); f = uint64(-3);"
        "g = int64([1 2; 3 4]);");
    EXPECT_TRUE(identical(var("a"), int64Row({std::numeric_limits<std::int64_t>::max()})));
    EXPECT_TRUE(identical(var("b"), int64Row({std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()})));
    vxArray c = vxArray::numeric(vxUINT64_CLASS, {1, 1});
    c.mutableElements<std::uint64_t>()[0] = std::numeric_limits<std::uint64_t>::max();
    EXPECT_TRUE(identical(var("c"), c));
    EXPECT_TRUE(identical(var("d"), int64Row({-9223372036854775807LL, 9007199254740993LL})));
    // Out-of-range literals saturate instead of wrapping: twenty nines give the int64 maximum, and
    // uint64(-3) gives 0.
    EXPECT_TRUE(identical(var("e"), int64Row({std::numeric_limits<std::int64_t>::max()})));
    EXPECT_EQ(var("f").elements<std::uint64_t>()[0], 0u);
    vxArray g = var("g");
    ASSERT_EQ(g.classID(), vxINT64_CLASS);
    EXPECT_EQ(g.elements<std::int64_t>()[1], 3);  // column-major
}

// Inside brackets blanks decide how a sign is read: [1 -2] and [1 +2] hold two elements, while [1
// - 2] is one subtraction. Power binds tighter than a leading minus, so -2^2 is -(2^2) = -4, but
// its exponent may carry a sign of its own, so 2^-1 is 0.5.
TEST_F(Eval, MatricesRangesAndOperators) {
    run("a = [1 -2]; b = [1 - 2]; c = [1 +2]; v = [1 2 3]; t = [v' v'];"
        "p = 2^-1; q = -2^2; r = 1:3; s = 10:-5:1; w = [1, 2; 3, 4];"
        "x = 1 + 2 * 3; y = ~0; z = (1 < 2) + (3 == 3);");
    EXPECT_TRUE(identical(var("a"), row({1, -2})));
    EXPECT_TRUE(identical(var("b"), vxArray::scalar(-1)));
    EXPECT_TRUE(identical(var("c"), row({1, 2})));
    EXPECT_EQ(var("t").dims(), (std::vector<vxSize>{3, 2}));
    EXPECT_TRUE(identical(var("p"), vxArray::scalar(0.5)));
    EXPECT_TRUE(identical(var("q"), vxArray::scalar(-4)));
    EXPECT_TRUE(identical(var("r"), row({1, 2, 3})));
    // The range counts 10, 5 and stops there, since the next value, 0, would pass the limit 1. An
    // end value that the step does not hit is left out.
    EXPECT_TRUE(identical(var("s"), row({10, 5})));
    EXPECT_TRUE(identical(var("w"), vxArray::fromDoubles({2, 2}, {1, 3, 2, 4})));
    EXPECT_TRUE(identical(var("x"), vxArray::scalar(7)));
    EXPECT_TRUE(identical(var("y"), vxArray::logicalScalar(true)));
    EXPECT_TRUE(identical(var("z"), vxArray::scalar(2)));
}

// The right-hand name is defined nowhere, so evaluating it would raise an undefined-name error.
// The statements can finish only if && stops at false and || stops at true.
TEST_F(Eval, ShortCircuitSkipsTheRightSide) {
    run("a = false && undefinedThing; b = true || undefinedThing;");
    EXPECT_TRUE(identical(var("a"), vxArray::logicalScalar(false)));
    EXPECT_TRUE(identical(var("b"), vxArray::logicalScalar(true)));
}

// Linear indexes run down the columns, so x is seen as 10 40 20 50 30 60 and x(2) is 40. The
// meaning of end depends on its position: alone it is the element count 6, while in x(end, end-1)
// it is 2 rows and 3 columns, which selects x(2, 2) = 50.
TEST_F(Eval, IndexingReads) {
    run("x = [10 20 30; 40 50 60];"
        "a = x(2); b = x(2, 3); c = x(:, 2); d = x(end); e = x(end, end-1); f = x(logical([1 0 1 0 1 0]));"
        "g = x(:)'; h = x(1, :);"
        "k = {1, 'two', [3 4]}; m = k{2}; n = k(3); p = [k{[1 3]}];"
        "s.a = 1; s(2).a = 5; q = [s.a];");
    EXPECT_TRUE(identical(var("a"), vxArray::scalar(40)));
    EXPECT_TRUE(identical(var("b"), vxArray::scalar(60)));
    EXPECT_TRUE(identical(var("c"), vxArray::fromDoubles({2, 1}, {20, 50})));
    EXPECT_TRUE(identical(var("d"), vxArray::scalar(60)));
    EXPECT_TRUE(identical(var("e"), vxArray::scalar(50)));
    // The mask picks linear positions 1, 3 and 5, that is 10, 20 and 30. Either orientation of the
    // result is accepted, so this check fixes the values and their order but not the shape.
    EXPECT_TRUE(identical(var("f"), vxArray::fromDoubles({3, 1}, {10, 20, 30})) ||
                identical(var("f"), row({10, 20, 30})));
    EXPECT_TRUE(identical(var("g"), row({10, 40, 20, 50, 30, 60})));
    EXPECT_TRUE(identical(var("h"), row({10, 20, 30})));
    EXPECT_TRUE(identical(var("m"), vxArray::charRow(u"two")));
    EXPECT_EQ(var("n").classID(), vxCELL_CLASS);
    // k{[1 3]} yields two values, 1 and [3 4], which the brackets join into one row of three.
    EXPECT_TRUE(identical(var("p"), row({1, 3, 4})));
    EXPECT_TRUE(identical(var("q"), row({1, 5})));
}

// Writing past the end grows the variable and fills the gap with zeros, even when the variable did
// not exist: x(3) = 5 gives 0 0 5. Assigning [] removes elements, or a whole column for z(:, 1).
// In v(end+1) the end refers to the size before the assignment, 3, so the new element lands at 4.
TEST_F(Eval, AssignmentGrowthAndDeletion) {
    run("x(3) = 5; y = [1 2 3 4]; y(2) = []; z = [1 2; 3 4]; z(:, 1) = [];"
        "m(2, 3) = 1; v = 1:3; v(end+1) = 4; w = [1 2 3]; w([1 3]) = [7 9];");
    EXPECT_TRUE(identical(var("x"), row({0, 0, 5})));
    EXPECT_TRUE(identical(var("y"), row({1, 3, 4})));
    EXPECT_TRUE(identical(var("z"), vxArray::fromDoubles({2, 1}, {2, 4})));
    EXPECT_TRUE(identical(var("m"), vxArray::fromDoubles({2, 3}, {0, 0, 0, 0, 0, 1})));
    EXPECT_TRUE(identical(var("v"), row({1, 2, 3, 4})));
    EXPECT_TRUE(identical(var("w"), row({7, 2, 9})));
}

TEST_F(Eval, SliceAssignmentOfThreeDimensions) {
    // The 2-D slice form of generated scripts: preallocate, then one assignment per slice.
    run("x(2, 2, 2) = 0;\n"
        "x(:,:,1) = ...\n"
        "  [1 3;\n"
        "   2 4];\n"
        "x(:,:,2) = ...\n"
        "  [5 7;\n"
        "   6 8];\n"
        "y(2, 2, 2) = 0; y(:,1,:) = [1 2; 3 4];");
    EXPECT_TRUE(identical(var("x"), vxArray::fromDoubles({2, 2, 2}, {1, 2, 3, 4, 5, 6, 7, 8})));
    // A 2-by-2 matrix is assigned to a 2-by-1-by-2 region, so the shapes match once the dimension
    // of length one is dropped. Its first column 1, 3 goes to page one and its second column 2, 4
    // to page two. The second column of each page keeps the zeros from preallocation.
    EXPECT_TRUE(identical(var("y"), vxArray::fromDoubles({2, 2, 2}, {1, 3, 0, 0, 2, 4, 0, 0})));
}

// Each missing level gets its type from the access that follows it: a dot makes a struct and
// braces make a cell. An index beyond the first also sets the size, so b(2) gives a 1-by-2 struct
// and c{3} a cell of three. The accessors used below count from zero.
TEST_F(Eval, ChainsCreateMissingLevels) {
    run("a.b(2).c{3} = 7;"
        "s(2).a = 1;"
        "t.inner.x = 1; t.inner.y = 'z';"
        "c{2}.f = 3;"
        "d = struct(); d.('dyn') = 4;");
    vxArray a = var("a");
    ASSERT_EQ(a.classID(), vxSTRUCT_CLASS);
    vxArray b = a.fieldAt(0, a.fieldIndex("b"));
    ASSERT_EQ(b.classID(), vxSTRUCT_CLASS);
    EXPECT_EQ(b.dims(), (std::vector<vxSize>{1, 2}));
    vxArray c = b.fieldAt(1, b.fieldIndex("c"));
    ASSERT_EQ(c.classID(), vxCELL_CLASS);
    EXPECT_EQ(c.numel(), 3u);
    EXPECT_TRUE(identical(c.cellAt(2), vxArray::scalar(7)));

    vxArray s = var("s");
    EXPECT_EQ(s.dims(), (std::vector<vxSize>{1, 2}));
    EXPECT_TRUE(s.fieldAt(0, 0).isNull());  // the element made on the way has an absent value
    EXPECT_TRUE(identical(s.fieldAt(1, 0), vxArray::scalar(1)));

    vxArray t = var("t");
    vxArray inner = t.fieldAt(0, 0);
    // The second assignment through t.inner must extend the struct made by the first. If the path
    // were created anew each time, x would be lost and one field would remain.
    EXPECT_EQ(inner.fieldCount(), 2);

    vxArray cc = var("c");
    ASSERT_EQ(cc.classID(), vxCELL_CLASS);
    EXPECT_EQ(cc.numel(), 2u);
    EXPECT_EQ(cc.cellAt(1).classID(), vxSTRUCT_CLASS);
}

// Braces or a field access over several elements give a list of separate values. Here the list
// fills brackets, a cell literal and the outputs of a multiple assignment. Joining the char values
// 'x' and 'y' gives the single text 'xy', not two elements.
TEST_F(Eval, CommaListsExpandInArgumentsAndBrackets) {
    run("c = {1, 2, 3}; v = [c{:}]; d = {c{2:3}}; s(1).a = 'x'; s(2).a = 'y'; t = [s.a];"
        "[p, q] = c{1:2};");
    EXPECT_TRUE(identical(var("v"), row({1, 2, 3})));
    EXPECT_EQ(var("d").numel(), 2u);
    EXPECT_TRUE(identical(var("t"), vxArray::charRow(u"xy")));
    EXPECT_TRUE(identical(var("p"), vxArray::scalar(1)));
    EXPECT_TRUE(identical(var("q"), vxArray::scalar(2)));
}

TEST_F(Eval, ControlFlow) {
    run("acc = 0; for k = 1:10, if k == 3, continue; elseif k > 6, break; end, acc = acc + k; end\n"
        "n = 0; while true, n = n + 1; if n >= 4, break; end, end\n"
        "cols = 0; for col = [1 2; 3 4], cols = cols + col(2); end\n"
        "cellCount = 0; for e = {1, 'a', [1 2]}, if iscell(e), cellCount = cellCount + 1; end, end\n"
        "none = 0; for k = [], none = 1; end\n");
    // The loop skips 3 through continue and leaves at 7 through break before adding it, so the sum
    // is 18. Both keywords sit inside an if and must act on the loop around it.
    EXPECT_TRUE(identical(var("acc"), vxArray::scalar(1 + 2 + 4 + 5 + 6)));
    EXPECT_TRUE(identical(var("n"), vxArray::scalar(4)));
    // A for loop over a matrix takes one column per pass: col is [1; 3] and then [2; 4], so the
    // second elements add up to 3 + 4 = 7. Over an empty matrix the body does not run, which is
    // why none stays 0.
    EXPECT_TRUE(identical(var("cols"), vxArray::scalar(7)));
    EXPECT_TRUE(identical(var("none"), vxArray::scalar(0)));
}

// A loop over a range takes its elements one at a time without making the range, and each is
// exactly the element the range itself holds: same class, same bits (steps that are not exact in
// binary, negative steps, a last element short of the stop, large values, single, integer and
// char ranges).
TEST_F(Eval, ForOverARangeGivesTheRangesElements) {
    const char* ranges[] = {"1:5",           "0:0.1:1",         "1:-0.3:-2",        "5:-1:1",
                            "0.5:2.7",       "1e15:1e15+3",     "-3:0.7:4",         "10:-2.5:0",
                            "0:-0.1:-1",     "1:0.1:1",         "single(0):0.1:1",  "single(1):-0.25:0",
                            "int8(1):int8(2):int8(9)", "uint8(250):255", "int16(-3):2:7.6", "'a':'e'",
                            "'a':2:'k'",     "-0:1:2"};
    for (const char* range : ranges) {
        SCOPED_TRACE(range);
        run(std::string("want = ") + range + "; got = want([]); n = 0;"
            "for k = " + range + ", n = n + 1; got(n) = k; one = isequal(size(k), [1 1]); end");
        EXPECT_TRUE(identical(var("got"), var("want")));
        EXPECT_TRUE(identical(var("one"), vxArray::logicalScalar(true)));
    }
    // Nothing runs for an empty range, and the loop variable is left as it was.
    for (const char* empty : {"1:0", "5:1:4", "1:-1:2", "1:0:5", "NaN:3", "1:Inf", "[]:3", "int8(3):int8(1)"}) {
        SCOPED_TRACE(empty);
        run(std::string("k = 'before'; n = 0; for k = ") + empty + ", n = n + 1; end");
        EXPECT_TRUE(identical(var("n"), vxArray::scalar(0)));
        EXPECT_TRUE(identical(var("k"), vxArray::charRow(u"before")));
    }
    // A range far too large to make: the loop starts at once; break, continue and the loop
    // variable after the loop behave as for any loop.
    run("n = 0; for k = 1:1e10, if k == 2, continue; end, n = n + k; if k >= 4, break; end, end");
    EXPECT_TRUE(identical(var("n"), vxArray::scalar(1 + 3 + 4)));
    EXPECT_TRUE(identical(var("k"), vxArray::scalar(4)));
    // Assigning to the loop variable does not change the steps; the operands are read once.
    run("stop = 3; steps = 0; for k = 1:stop, k = 100; stop = 10; steps = steps + 1; end");
    EXPECT_TRUE(identical(var("steps"), vxArray::scalar(3)));
    // The operands are checked as for a range anywhere else.
    EXPECT_EQ(errorOf("for k = int8(1):int16(3), end"), errorOf("x = int8(1):int16(3);"));
    EXPECT_EQ(errorOf("for k = 1:{2}, end"), errorOf("x = 1:{2};"));
    EXPECT_NE(errorOf("for k = 1:{2}, end"), "");
}

// The loop variable is a 1-by-1 cell, not the content of that cell. Storing it with kinds{end+1}
// therefore nests a cell in a cell, which the checks on the first element confirm.
TEST_F(Eval, ForOverCellsGivesOneByOneCells) {
    run("kinds = {}; for e = {1, 'a'}, kinds{end+1} = e; end");
    vxArray k = var("kinds");
    ASSERT_EQ(k.numel(), 2u);
    EXPECT_EQ(k.cellAt(0).classID(), vxCELL_CLASS);
    EXPECT_EQ(k.cellAt(0).numel(), 1u);
}

// A case given as a cell matches if one of its entries does. Text is compared as a whole, so 'ab'
// does not match 'abc', and a string scalar "y" matches a case holding either kind of text.
TEST_F(Eval, Switch) {
    const char* code =
        "switch v\n"
        "  case 1\n    r = 'one';\n"
        "  case {2, 3}\n    r = 'two or three';\n"
        "  case 'abc'\n    r = 'text';\n"
        "  case {'x', \"y\"}\n    r = 'x or y';\n"
        "  otherwise\n    r = 'other';\n"
        "end";
    const std::pair<const char*, const char16_t*> cases[] = {
        {"v = 1;", u"one"}, {"v = 3;", u"two or three"}, {"v = 'abc';", u"text"},
        {"v = \"y\";", u"x or y"}, {"v = 'ab';", u"other"}, {"v = 4;", u"other"},
    };
    for (const auto& [setup, want] : cases) {
        // Setup and switch run as one text in a workspace that is not cleared between cases. That
        // is sound because every branch, otherwise included, assigns r, so no result of an earlier
        // case can be mistaken for the current one.
        run(std::string(setup) + "\n" + code);
        EXPECT_TRUE(identical(var("r"), vxArray::charRow(want))) << setup;
    }
}

TEST_F(Eval, TryCatchGivesIdentifierAndMessage) {
    run("try\n  x = undefinedName + 1;\ncatch err\n  id = err.identifier; msg = err.message;\nend\n"
        "try, y = [1 2] + [1 2 3]; catch e2, id2 = e2.identifier; end\n"
        "try, z = 1; catch, z = 2; end");
    EXPECT_TRUE(identical(var("id"), vxArray::charRow(u"KALVEX:UndefinedFunction")));
    std::u16string msg(var("msg").elements<char16_t>(), var("msg").numel());
    EXPECT_NE(msg.find(u"'undefinedName'"), std::u16string::npos);
    EXPECT_NE(msg.find(u"line 2, column 7"), std::u16string::npos);
    EXPECT_FALSE(var("id2").isEmpty());
    // With no error in the try part, the catch body must be skipped, so z keeps 1 rather than 2.
    EXPECT_TRUE(identical(var("z"), vxArray::scalar(1)));
}

TEST_F(Eval, FailuresInsideTheHostAreErrorsThatTryCatches) {
    // A size no array can hold. (Memory that runs out is caught the same way; it is not tried
    // here, as the sanitizer build ends the process on an allocation that large.)
    run("try, a = zeros(1e16, 3); catch e, id = e.identifier; end");
    EXPECT_TRUE(identical(var("id"), vxArray::charRow(u"KALVEX:ArrayTooLarge")));
}

TEST_F(Eval, SparseComparisonsWorkOnTheStoredElements) {
    // Each sparse array is far larger as a full one than memory; the answers come from the
    // stored elements.
    struct Case {
        const char* code;
        bool expected;
    } cases[] = {
        {"x = sparse(1e16, 3); r = isequal(x, x);", true},
        {"x = sparse(1e5, 1e5); r = isequal(x, sparse(1e5, 1e5));", true},
        {"x = sparse(1e5, 1e5); r = isequal(x, sparse(1e5, 1e4));", false},
        {"x = sparse(1e16, 3); x(5, 2) = 7; y = x; r = isequal(x, y);", true},
        {"x = sparse(1e16, 3); x(5, 2) = 7; y = sparse(1e16, 3); y(5, 3) = 7; r = isequal(x, y);", false},
        {"x = sparse(1e16, 3); x(5, 2) = NaN; r = isequal(x, x);", false},
        {"x = sparse(1e16, 3); x(5, 2) = NaN; r = isequaln(x, x);", true},
        {"x = sparse(1e16, 3); x(2, 1) = 1; y = x; y(3, 1) = 1; r = nnz(x ~= y) == 1;", true},
        {"x = sparse(1e16, 3); x(2, 1) = 1; r = nnz(x > 0) == 1 && nnz(x < x) == 0;", true},
        // Against full arrays, also of other classes and with imaginary parts.
        {"r = isequal(sparse([1 0 2; 0 0 3]), [1 0 2; 0 0 3]);", true},
        {"r = isequal([1 0 2; 0 0 3], sparse([1 0 2; 0 0 4]));", false},
        {"r = isequal(sparse([0 0 2]), int8([0 0 2]));", true},
        {"r = isequal(sparse([1i 0 2]), [1i 0 2]);", true},
        {"r = isequal(sparse([1i 0 2]), [-1i 0 2]);", false},
        {"r = isequal(sparse(logical([1 0 1])), sparse([1 0 1]));", true},
        {"r = isequal(sparse([1 0 2]), sparse([1 0 2]'));", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        run(c.code);
        EXPECT_TRUE(identical(var("r"), vxArray::logicalScalar(c.expected)));
    }
    // A result that would be full of true values cannot be made, and says so catchably.
    run("x = sparse(1e16, 3); try, e = x == x; id = ''; catch err, id = err.identifier; end");
    EXPECT_TRUE(identical(var("id"), vxArray::charRow(u"KALVEX:ops:SparseTooLarge")));
}

// Both evaluation errors and parse errors report a one-based line and column. In the second line
// of "b = a + nothere" the name starts at column 9. For "x = 1 +* 2" the position is that of the
// star, the first token that cannot continue the expression.
TEST_F(Eval, ErrorsNameLineAndColumn) {
    std::string text;
    EXPECT_EQ(errorOf("a = 1;\nb = a + nothere;", &text), "KALVEX:UndefinedFunction");
    EXPECT_EQ(text, "Error at line 2, column 9: Undefined variable or function 'nothere'.");
    EXPECT_EQ(interp::lastErrorLocation().line, 2u);

    EXPECT_EQ(errorOf("x = [1 2", &text), "KALVEX:parse:Incomplete");
    EXPECT_EQ(errorOf("x = 1 +* 2", &text), "KALVEX:parse:UnexpectedToken");
    // rfind with start position 0 can match only at the beginning, so this is a prefix test. The
    // rest of the message is left open on purpose of the check, which fixes the position alone.
    EXPECT_EQ(text.rfind("Error at line 1, column 8:", 0), 0u) << text;
    // Nothing of a text with a parse error runs.
    ws().clear();
    EXPECT_EQ(errorOf("ran = 1;\nx = (", &text), "KALVEX:parse:Incomplete");
    EXPECT_EQ(ws().find("ran"), nullptr);
}

// A statement without a semicolon displays its value. A bare expression such as 5 is stored in
// ans, but naming a variable shows it under its own name and leaves ans alone, so ans is still 5
// after the last line displays x = 3.
TEST_F(Eval, DisplayAndAns) {
    run("x = 3\ny = 4;\n5\nx\n");
    std::string want = displayValue("x", vxArray::scalar(3)) + displayValue("ans", vxArray::scalar(5)) +
                       displayValue("x", vxArray::scalar(3));
    EXPECT_EQ(output, want);
    EXPECT_TRUE(identical(var("ans"), vxArray::scalar(5)));
}

TEST_F(Eval, CommandSyntaxCallsWithTextArguments) {
    // The function returns its arguments unchanged in a cell, so the test can see how the command
    // line was split: quotes group 'b c' into one argument and are removed, -d arrives as text,
    // and the closing semicolon belongs to no argument.
    Runtime::instance().registerFunction("interpTestEcho", [](CallContext&, std::vector<vxArray>& args) {
        vxArray c = vxArray::cell({1, args.size()});
        for (std::size_t i = 0; i < args.size(); ++i) c.setCell(i, args[i]);
        return std::vector<vxArray>{c};
    });
    run("interpTestEcho alpha 'b c' -d;");
    vxArray a = var("ans");
    ASSERT_EQ(a.numel(), 3u);
    EXPECT_TRUE(identical(a.cellAt(1), vxArray::charRow(u"b c")));
    EXPECT_TRUE(identical(a.cellAt(2), vxArray::charRow(u"-d")));
}

// A name, blanks and an operator written against its operand start command syntax ("type
// /tmp/x.k"), unless the name is a variable as the statement runs ("a -1" is then a - 1); an
// operator followed by a blank continues an expression either way.
TEST_F(Eval, CommandSyntaxOrExpression) {
    // Joins its arguments with bars after "cmd", which makes the split visible: "+1 2" must arrive
    // as two arguments and give cmd|+1|2.
    Runtime::instance().registerFunction("interpTestWords", [](CallContext&, std::vector<vxArray>& args) {
        std::string s = "cmd";
        for (const vxArray& a : args) s += "|" + textOf(a);
        return std::vector<vxArray>{vxArray::charRowUtf8(s)};
    });
    // Tells the two readings apart by its result: called without arguments, as an operand, it
    // gives the number 10, and called as a command it returns its first argument as text. So
    // "interpTestTen - 1" gives 9 and "interpTestTen -1" gives cmd|-1.
    Runtime::instance().registerFunction("interpTestTen", [](CallContext&, std::vector<vxArray>& args) {
        if (!args.empty()) return std::vector<vxArray>{vxArray::charRowUtf8("cmd|" + textOf(args[0]))};
        return std::vector<vxArray>{vxArray::scalar(10)};
    });
    struct Case {
        const char* code;
        const char* ans;  // text of ans, or the number it holds
    };
    const Case cases[] = {
        {"interpTestWords /tmp/x.k", "cmd|/tmp/x.k"},
        {"interpTestWords /tmp/x.k;", "cmd|/tmp/x.k"},
        {"interpTestWords -1", "cmd|-1"},
        {"interpTestWords +1 2", "cmd|+1|2"},
        {"interpTestWords ./a ../b", "cmd|./a|../b"},
        {"interpTestWords *.k", "cmd|*.k"},
        {"interpTestWords <a", "cmd|<a"},
        {"interpTestWords long", "cmd|long"},
        {"interpTestWords 'a b' c", "cmd|a b|c"},
        {"interpTestTen / 2", "5"},   // a function called without arguments
        {"interpTestTen /2", "cmd|/2"},
        {"interpTestTen - 1", "9"},
        {"interpTestTen -1", "cmd|-1"},
        {"interpTestTen-1", "9"},
        {"x = 10; x / 2", "5"},
        {"x = 10; x /2", "5"},
        {"x = 10; x -1", "9"},
        {"x = 10; x ./5", "2"},
        {"x = 10; x <20", "1"},
        {"x = 10; x *2;", "20"},
        {"interpTestTen = 4; interpTestTen -1", "3"},  // the variable shadows the function
        {"s.a = 3; s.a -1", "2"},
        {"clear x; x = 1; clear x; interpTestTen -1", "cmd|-1"},
    };
    for (const Case& c : cases) {
        // Whether a name is a variable decides how the line is read, so nothing may remain from
        // the case before. The variable interpTestTen left by one row would otherwise turn a later
        // "interpTestTen -1" into a subtraction.
        ws().clear();
        run(c.code);
        vxArray a = var("ans");
        // A comparison such as x <20 yields a logical, whose storage is one byte per element. It
        // is turned into a double first, because the line below reads numbers as double.
        if (a.classID() == vxLOGICAL_CLASS) a = vxArray::scalar(a.elements<std::uint8_t>()[0]);
        const std::string got = a.classID() == vxCHAR_CLASS ? textOf(a) : std::to_string(static_cast<int>(a.elements<double>()[0]));
        EXPECT_EQ(got, c.ans) << c.code;
    }
    // Text after the operator that is no expression is an error only for a variable.
    ws().clear();
    run("interpTestWords -b c");
    EXPECT_EQ(textOf(var("ans")), "cmd|-b|c");
    EXPECT_EQ(errorOf("x = 1; x -b c"), "KALVEX:parse:UnexpectedToken");
    EXPECT_EQ(errorOf("x = 1; x -[1 2"), "KALVEX:parse:UnexpectedToken");
}

TEST_F(Eval, DottedNamesResolveToFunctionsOrFields) {
    // The function is registered under its full dotted name, so the interpreter must try the whole
    // chain as a function when its first name is not a variable. Used as a statement, the call
    // also leaves its result in ans.
    Runtime::instance().registerFunction("interptest.pkg.twice", [](CallContext&, std::vector<vxArray>& args) {
        return std::vector<vxArray>{vxArray::scalar(2 * args.at(0).elements<double>()[0])};
    });
    run("a = interptest.pkg.twice(21); interptest.pkg.twice(2);");
    EXPECT_TRUE(identical(var("a"), vxArray::scalar(42)));
    EXPECT_TRUE(identical(var("ans"), vxArray::scalar(4)));
    // A variable of the same first name wins: the chain is a field access.
    run("interptest.pkg.twice = 7; b = interptest.pkg.twice;");
    EXPECT_TRUE(identical(var("b"), vxArray::scalar(7)));
}

TEST_F(Eval, EvalAndEvaluateHooks) {
    // Code run by eval shares the caller's workspace: the first call creates q and the second
    // reads it, returning 6 * 2 = 12. When the first text raises an error, the second text runs in
    // its place, which sets caught.
    run("eval('q = 6;'); r = eval('q * 2'); eval('error(''bad'')', 'caught = 1;');");
    EXPECT_TRUE(identical(var("q"), vxArray::scalar(6)));
    EXPECT_TRUE(identical(var("r"), vxArray::scalar(12)));
    EXPECT_TRUE(identical(var("caught"), vxArray::scalar(1)));
    // The workspace passed in is the one used: u and v are created in other, and a later
    // expression finds v there. An incomplete expression is reported as HostUserError, not as an
    // empty result.
    Workspace other;
    Runtime::instance().evaluate("u = 2; v = u + 1;", other);
    EXPECT_TRUE(identical(*other.find("v"), vxArray::scalar(3)));
    EXPECT_TRUE(identical(Runtime::instance().evaluateExpression("v * 10", other), vxArray::scalar(30)));
    EXPECT_THROW(Runtime::instance().evaluateExpression("v *", other), HostUserError);
}

}  // namespace
}  // namespace kalvex::testing

namespace kalvex::testing {
namespace {

using Streaming = InterpTest;

// Long scripts run statement by statement; values and error lines are those of a whole parse.
TEST_F(Streaming, LongScriptsRunStatementByStatement) {
    TempFolder dir;
    std::string text;
    int lines = 0;
    // Repeats statements that span several lines until the text exceeds 5 MiB. Wherever the text
    // is divided for running, statements with continuation marks or open brackets must stay whole.
    // Each round adds 2 + 3 = 5 lines, and the error line expected later depends on that count.
    while (text.size() < (5u << 20)) {
        text += "v = [1 2 3 ...\n     4 5];\n";
        text += "m = ...\n  [1 2;\n   3 4];\n";
        lines += 5;
    }
    text += "last = v(end) + m(2, 2);\n";
    std::string path = dir.write("long.k", text + "boom = undefinedAtTheEnd;\n");
    try {
        // Resets the stored location first, so that the check at the end can be met only by an
        // error raised in this run and not by one left from earlier.
        interp::clearErrorLocation();
        interp::runScriptFile(path, ws());
        ADD_FAILURE() << "no error";
    } catch (const HostUserError& e) {
        // After the repeated lines come the assignment to last at lines + 1 and the failing
        // statement at lines + 2. An exact match shows that line numbers are counted from the
        // start of the file and not from the start of a statement.
        EXPECT_EQ(e.text(), "Error in long.k at line " + std::to_string(lines + 2) +
                                ", column 8: Undefined variable or function 'undefinedAtTheEnd'.");
    }
    // The statement before the failing one took effect: v(end) is 5 and m(2, 2) is 4. Variables
    // set before an error stay in the workspace.
    EXPECT_TRUE(identical(var("last"), vxArray::scalar(9)));
    EXPECT_EQ(interp::lastErrorLocation().line, static_cast<std::uint32_t>(lines + 2));
}

// A script runs statement by statement on its first run, parsed whole and cached on the second
// (unchanged) run, and from the cache after that: all three give the same variables, output and
// errors. A file that defines functions is parsed whole from its first run; a large script, and
// one whose run fails, is streamed on every run.
TEST_F(Streaming, FirstRunStreamsThenTheTreeIsCachedWithTheSameResults) {
    struct Case {
        std::string text;
        // Holds the increase of interp::filesParsed() during each run. 1, 1, 0 means that the
        // third run needed no parse, and 1, 0, 0 that the tree of the first run was used again.
        std::vector<std::size_t> parses;  // by each of three runs
    };
    const std::vector<std::size_t> streamedThenCached{1, 1, 0}, parsedWhole{1, 0, 0}, alwaysStreamed{1, 1, 1};
    std::string large = "c = {};\n";
    // Grows the script past 100 KiB, the size class that is expected to be streamed on all three
    // runs even though it has no error.
    for (int k = 1; large.size() < (100u << 10); ++k) large += "c{" + std::to_string(k) + "} = 'some text';\n";
    // The word function alone must not make a file count as one that defines functions: it also
    // occurs inside texts, in comments and as part of the name function_. A real definition must
    // be noticed even after a semicolon on the same line or after a continuation mark. The break
    // and return rows end the script early, so the three ways of running must agree on where to
    // stop.
    const Case cases[] = {
        {"a = 1;\nif a > 0\n  b = 2;\nelse\n  b = 3;\nend\nreturn\nc = 4;\n", streamedThenCached},
        {"x = 1;\nbreak\ny = 2;\n", streamedThenCached},
        {"for k = 1:3\n  if k == 2, continue, end\n  z(k) = k;\nend\nz\n", streamedThenCached},
        {"s = 'a function in a text'; % function in a comment\nt = [s ' function'];\n", streamedThenCached},
        // A run that fails caches nothing.
        {"v = [1 2 ...\n     3];\nw = v(end) + undefinedThing;\nnever = 1;\n", alwaysStreamed},
        {"c = {};\nc{2} = 'text';\ndisp(c{2})\n", streamedThenCached},
        {"r = twice(3);\nfunction y = twice(x)\n  y = 2 * x;\nend\n", parsedWhole},
        {"q = 1; function y = f(), y = 1; end\n", parsedWhole},
        {"q = f(); ...\n  function y = f(), y = 1; end\n", parsedWhole},
        {"x = 1; % a function\ny = 'it is; function';\nz.function_ = 1;\n", streamedThenCached},
        {large, alwaysStreamed},
    };
    TempFolder dir;
    addSearchFolder(dir.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 200));
        dir.write("streamedTwice.k", c.text);
        std::vector<std::string> results;
        std::vector<std::vector<vxArray>> values;
        std::vector<std::size_t> parses;
        for (int run = 0; run < 3; ++run) {
            // Workspace and output are emptied for each run. Otherwise variables or text from the
            // first run could hide a difference in the second or third.
            ws().clear();
            output.clear();
            const std::size_t before = interp::filesParsed();
            std::string text;
            const std::string id = errorOf("streamedTwice", &text);
            parses.push_back(interp::filesParsed() - before);
            // Packs error identifier, message, output and variable names into one text, so a
            // single comparison covers them all. Values are kept separately because they need
            // identical().
            std::string shown = id + "|" + text + "|" + output;
            values.emplace_back();
            for (const std::string& n : ws().names()) {
                shown += "|" + n;
                values.back().push_back(*ws().find(n));
            }
            results.push_back(shown);
        }
        for (int run = 1; run < 3; ++run) {
            EXPECT_EQ(results[0], results[run]);
            // The bounds on both sizes keep the indexing in range when the runs differ in their
            // number of variables. Such a difference is not lost, since the names are part of the
            // texts compared just above.
            for (std::size_t k = 0; k < values[0].size() && k < values[run].size(); ++k)
                EXPECT_TRUE(identical(values[0][k], values[run][k])) << k;
        }
        EXPECT_EQ(parses, c.parses);
    }
    removeSearchFolder(dir.path());
}

// A script runs the statements before a syntax error and then reports it, on every run (a file
// that defines functions reports it before anything runs).
TEST_F(Streaming, SyntaxErrorsComeWhenTheRunReachesThem) {
    TempFolder dir;
    addSearchFolder(dir.path());
    // The two files share the same faulty second line, and differ in the function definition that
    // follows. In both, the semicolon at column 10 stands where an operand is needed.
    dir.write("brokenLater.k", "before = 1;\nq = (1 + ;\n");
    dir.write("brokenWithFunction.k", "before = 1;\nq = (1 + ;\nfunction f()\nend\n");
    for (int run = 0; run < 3; ++run) {
        ws().clear();
        std::string text;
        EXPECT_EQ(errorOf("brokenLater", &text), "KALVEX:parse:UnexpectedToken");
        EXPECT_NE(text.find("brokenLater.k at line 2, column 10"), std::string::npos) << text;
        EXPECT_NE(ws().find("before"), nullptr);
        // Removes the variable before that the first script created. Without this the check below
        // would find it and fail, although the second script had run nothing.
        ws().clear();
        EXPECT_EQ(errorOf("brokenWithFunction", &text), "KALVEX:parse:UnexpectedToken");
        EXPECT_NE(text.find("brokenWithFunction.k at line 2, column 10"), std::string::npos) << text;
        EXPECT_EQ(ws().find("before"), nullptr);
    }
    removeSearchFolder(dir.path());
}

TEST_F(Streaming, ErrorLocationIsThatOfTheLatestError) {
    // An error handled inside eval(code, catchCode) leaves no trace for the next one.
    EXPECT_NE(errorOf("eval('nothere1', 'x = 1;');\ny = 2;\nz = nothere2;"), "");
    EXPECT_EQ(interp::lastErrorLocation().line, 3u);
}

}  // namespace
}  // namespace kalvex::testing

namespace kalvex::testing {
namespace {

using Objects = InterpTest;

// Builds an object by hand, without a class definition, to show how o.name(...) is resolved when
// name is not a property. The object itself is passed as first argument, ahead of those in the
// parentheses.
TEST_F(Objects, DotCallsAMethodWhenTheNameIsNoProperty) {
    vxArray o = vxArray::objectArray("InterpTestThing", {1, 1});
    auto inst = std::make_shared<ObjectInstance>();
    inst->className = "InterpTestThing";
    inst->properties.emplace_back("p", vxArray::scalar(4));
    o.mut().mutObjects().assign(1, inst);
    ws().set("o", o);
    // A method is found under "class name.method name", so the prefix must equal the className of
    // the instance. The body reads property p from the object in args and multiplies it: 4 * 3 =
    // 12.
    Runtime::instance().registerFunction("InterpTestThing.scaled", [](CallContext&, std::vector<vxArray>& args) {
        const vxArray& self = args.at(0);
        double p = self.data().objects().at(0)->properties.at(0).second.elements<double>()[0];
        return std::vector<vxArray>{vxArray::scalar(p * args.at(1).elements<double>()[0])};
    });
    // This name has no class prefix, so an ordinary function can be called with a dot as well. The
    // counts include the object: 1 for empty parentheses and 3 for two arguments.
    Runtime::instance().registerFunction("interpTestArgCount", [](CallContext&, std::vector<vxArray>& args) {
        return std::vector<vxArray>{vxArray::scalar(static_cast<double>(args.size()))};
    });
    run("a = o.scaled(3); b = o.interpTestArgCount(); c = o.interpTestArgCount(1, 2);");
    EXPECT_TRUE(identical(var("a"), vxArray::scalar(12)));
    EXPECT_TRUE(identical(var("b"), vxArray::scalar(1)));
    EXPECT_TRUE(identical(var("c"), vxArray::scalar(3)));
}

}  // namespace
}  // namespace kalvex::testing

namespace kalvex::testing {
namespace {

using InPlace = InterpTest;

// Element assignments change the variable in place; copies made before must not see it.
TEST_F(InPlace, CopiesKeepTheirValues) {
    // Each pair copies first and then changes one side, for a numeric array, a cell, a struct and
    // a value captured by an anonymous function. In x(x(1)) = x(3) the index and the new value
    // come from the variable being changed, so both must be read before the write: x(1) is 1, x(3)
    // is 3, giving 3 2 3.
    run("a = [1 2 3]; b = a; b(2) = 9; c = {1, 2}; d = c; d{1} = 'x'; s.f = 1; t = s; t.f = 2;"
        "k = 5; h = @() k; k(1) = 6; hv = h(); x = [1 2 3]; x(x(1)) = x(3); y = 1:4; y(2) = [];");
    EXPECT_TRUE(identical(var("a"), row({1, 2, 3})));
    EXPECT_TRUE(identical(var("b"), row({1, 9, 3})));
    EXPECT_TRUE(identical(var("c").cellAt(0), vxArray::scalar(1)));
    EXPECT_TRUE(identical(var("d").cellAt(0), vxArray::charRow(u"x")));
    EXPECT_TRUE(identical(var("s").fieldAt(0, 0), vxArray::scalar(1)));
    EXPECT_TRUE(identical(var("t").fieldAt(0, 0), vxArray::scalar(2)));
    EXPECT_TRUE(identical(var("hv"), vxArray::scalar(5)));
    EXPECT_TRUE(identical(var("x"), row({3, 2, 3})));
    EXPECT_TRUE(identical(var("y"), row({1, 3, 4})));
    // A failed assignment leaves the variable as it was.
    EXPECT_NE(errorOf("a(0) = 1;"), "");
    EXPECT_TRUE(identical(var("a"), row({1, 2, 3})));
}

}  // namespace
}  // namespace kalvex::testing

namespace kalvex::testing {
namespace {

// The language's keyword list: "do" is an ordinary name, "parfor" runs as a loop, and "spmd"
// and "classdef" cannot start a statement of a script.
TEST_F(Eval, KeywordsFollowTheLanguage) {
    run("do = 2; s = 0; parfor k = 1:3\n s = s + k * do;\nend");
    // The loop adds k * do for k = 1 to 3, so 2 + 4 + 6 = 12. That needs both do as a plain
    // variable and a parfor body that can update s across passes.
    EXPECT_EQ(var("s").elements<double>()[0], 12.0);
    run("v = isvarname('do'); w = isvarname('spmd');");
    EXPECT_TRUE(var("v").elements<std::uint8_t>()[0]);
    EXPECT_FALSE(var("w").elements<std::uint8_t>()[0]);
    for (const char* code : {"spmd = 1;", "classdef = 1;", "x = end;"}) EXPECT_NE(errorOf(code), "") << code;
}

// Code given as text goes through the one UTF-8 conversion: a lone surrogate arrives as U+FFFD.
TEST_F(Eval, LoneSurrogateInEvaluatedTextBecomesTheReplacementCharacter) {
    // Character 55296 is 0xD800, half of a surrogate pair, and has no UTF-8 form by itself. The
    // quotes around it make the evaluated text a char literal, so double() shows which character
    // came through: 65533 is U+FFFD.
    run("x = double(eval(['''' char(55296) '''']));");
    EXPECT_EQ(var("x").elements<double>()[0], 65533.0);
}

}  // namespace
}  // namespace kalvex::testing

namespace kalvex::testing {
namespace {

class LiteralMatrices : public InterpTest {};

TEST_F(LiteralMatrices, HoldTheValuesBitForBit) {
    run("m = [0.5 -1e-7, 3E+2; -0 NaN -Inf];");
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // The values are listed down the columns: 0.5 over -0, -1e-7 over NaN, 300 over -Inf. Blanks
    // and commas both separate elements, and the minus of -0 must survive.
    const vxArray want = vxArray::fromDoubles({2, 3}, {0.5, -0.0, -1e-7, nan, 300, -inf});
    EXPECT_TRUE(identical(var("m"), want));
    // The same elements through the general way (a name among them) give the same value.
    run("z = 0; g = [0.5 -1e-7, 3E+2, z; -0 NaN -Inf z]; g = g(:, 1:3);");
    EXPECT_TRUE(identical(var("g"), want));
}

// A matrix that looks like plain numbers still has to look up NaN and Inf, since a script may
// assign to those names. After clear they mean the constants again.
TEST_F(LiteralMatrices, VariablesNamedNaNOrInfTakeTheirPlace) {
    run("NaN = 5; a = [1 NaN -NaN];");
    EXPECT_TRUE(identical(var("a"), row({1, 5, -5})));
    run("Inf = [7 8]; b = [0 Inf; Inf 9];");
    // Inf stands for the row 7 8 here, so the rows become 0 7 8 and 7 8 9 and the result is 2 by
    // 3. An element of a literal matrix may thus be wider than one column.
    EXPECT_TRUE(identical(var("b"), vxArray::fromDoubles({2, 3}, {0, 7, 7, 8, 8, 9})));
    run("clear NaN Inf; c = [NaN Inf];");
    EXPECT_TRUE(std::isnan(var("c").elements<double>()[0]));
    // With Inf holding two characters the rows are 3 and 2 wide and cannot be stacked. Replacing
    // the number 1 by the variable e must not change the error identifier.
    EXPECT_EQ(errorOf("Inf = 'xy'; d = [1 Inf; 2 3];"), errorOf("Inf = 'xy'; e = 1; d = [e Inf; 2 3];"));
}

// A field name is written into a generated script as it is, so no text that is not a valid
// name may become one: not through a dynamic field name, struct(...) or the array interface.
TEST_F(Eval, OnlyValidNamesBecomeFieldNames) {
    struct Case {
        std::string code;
        std::string error;
    };
    // Names are refused for a forbidden character, for being empty, for a leading digit, for being
    // a keyword, or for length, as with 64 letters. The check applies to new and existing structs,
    // to nested and indexed targets, and to reading a field. struct(...) reports the same fault
    // under its own identifier.
    const std::vector<Case> cases = {
        {"s.('a=1;delete(''f'');b') = 1;", "KALVEX:InvalidFieldName"},
        {"s.('a b') = 1;", "KALVEX:InvalidFieldName"},
        {"s.('') = 1;", "KALVEX:InvalidFieldName"},
        {"s.(['a' char(10) 'b']) = 1;", "KALVEX:InvalidFieldName"},
        {"s.('end') = 1;", "KALVEX:InvalidFieldName"},
        {"s.('1a') = 1;", "KALVEX:InvalidFieldName"},
        {"s.(repmat('a', 1, 64)) = 1;", "KALVEX:InvalidFieldName"},
        {"s = struct('ok', 1); s.('x y') = 2;", "KALVEX:InvalidFieldName"},
        {"s = struct('ok', {1, 2}); s(2).('x y') = 2;", "KALVEX:InvalidFieldName"},
        {"s(3).(\"a;b\") = 1;", "KALVEX:InvalidFieldName"},
        {"s.t.('a b') = 1;", "KALVEX:InvalidFieldName"},
        {"s = struct('ok', 1); v = s.('o k');", "KALVEX:InvalidFieldName"},
        {"s = struct('a=1;delete(''f'');b', {});", "KALVEX:struct:InvalidFieldName"},
        {"s = struct('a b', 1);", "KALVEX:struct:InvalidFieldName"},
        {"s = struct('if', 1);", "KALVEX:struct:InvalidFieldName"},
        {"s = struct('', 1);", "KALVEX:struct:InvalidFieldName"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        ws().clear();
        std::string text;
        EXPECT_EQ(errorOf(c.code, &text), c.error) << text;
        EXPECT_NE(text.find("field name"), std::string::npos) << text;
        // A refused name must not leave a trace. The variable s may exist, for example from a
        // struct('ok', 1) that ran first, and then all its field names have to be valid; if it was
        // not created there is nothing to check.
        if (const vxArray* s = ws().find("s")) {
            for (const auto& f : s->data().fields()) EXPECT_TRUE(isValidName(f)) << f;
        }
    }
    // Valid names, also given dynamically, still make fields.
    run("s.('ok_1') = 1; s(2).(\"b2\") = 2; t = struct('x', {1, 2}); v = s(1).('ok_1');");
    // Fields belong to the whole struct array and keep the order of their creation, so b2, set on
    // element 2, is listed after ok_1.
    EXPECT_EQ(var("s").data().fields(), (std::vector<std::string>{"ok_1", "b2"}));
    EXPECT_TRUE(identical(var("v"), vxArray::scalar(1)));
}

TEST(ArrayInterface, OnlyValidNamesBecomeFieldNames) {
    for (const char* bad : {"a b", "", "x=1;y", "while", "a\nb"}) {
        SCOPED_TRACE(bad);
        vxArray* s = vxCreateStructMatrix(1, 1, 0, nullptr);
        // The name is refused before the struct changes, which the field count of 0 confirms. The
        // struct stays usable afterwards and is destroyed by the caller.
        EXPECT_THROW(vxSetField(s, 0, bad, vxCreateDoubleScalar(1)), HostUserError);
        EXPECT_EQ(s->fieldCount(), 0);
        destroyArray(s);
        // One bad name is enough to refuse the whole creation, even when a valid one comes before
        // it.
        const char* names[] = {"ok", bad};
        EXPECT_THROW(vxCreateStructMatrix(1, 1, 2, names), HostUserError);
    }
    vxArray* s = vxCreateStructMatrix(1, 1, 0, nullptr);
    // Setting a field that does not exist adds it, so a struct created without fields gets "fine"
    // at index 0.
    vxSetField(s, 0, "fine", vxCreateDoubleScalar(1));
    EXPECT_EQ(s->fieldIndex("fine"), 0);
    destroyArray(s);
}

}  // namespace
}  // namespace kalvex::testing
