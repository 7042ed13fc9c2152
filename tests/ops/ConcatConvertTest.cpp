/*
 * Runs concatenation, ranges, class conversion and truth tests on small arrays and compares the
 * whole result with one built by hand. Results mostly go through EXPECT_SAME, while failures are
 * checked by the identifier or message that errorId and errorText catch. Expected data is written
 * column by column, so a matrix literal here reads down its columns. The tests share no state and
 * build their own inputs, so they can run in any order.
 */
#include "Helpers.hpp"

#include "refhost/ops/Internal.hpp"

#include <cmath>
#include <limits>

using namespace opstest;
using kalvex::ops::cat;
using kalvex::ops::convert;
using kalvex::ops::horzcat;
using kalvex::ops::range;
using kalvex::ops::vertcat;

namespace {

TEST(Concatenation, ClassRules) {
    struct Case {
        const char* name;
        std::vector<vxArray> parts;
        vxArray expected;
    };
    // Used in two rows with opposite outcomes: beside doubles it sets the class, so 2.5 becomes 3
    // and 300 becomes 127, but after an int16 it is converted itself and 300 survives.
    vxArray i8 = scalarOf<std::int8_t>(vxINT8_CLASS, 1);
    std::vector<Case> cases = {
        {"char with number gives char", {text("a"), num(66)}, text("aB")},
        {"integer wins, rounded and saturated", {num(2.5), i8, num(300)}, typed<std::int8_t>(vxINT8_CLASS, {1, 3}, {3, 1, 127})},
        {"leftmost integer class wins", {scalarOf<std::int16_t>(vxINT16_CLASS, 300), i8}, typed<std::int16_t>(vxINT16_CLASS, {1, 2}, {300, 1})},
        {"single wins over double", {num(1), scalarOf<float>(vxSINGLE_CLASS, 2)}, typed<float>(vxSINGLE_CLASS, {1, 2}, {1, 2})},
        {"logical with double gives double", {vxArray::logicalScalar(true), num(2)}, row({1, 2})},
        {"logicals stay logical; [] is skipped", {vxArray::logicalScalar(true), empty(), vxArray::logicalScalar(false)}, logicals({1, 2}, {1, 0})},
        {"complex with real", {num(1), vxArray::complexScalar(2, 3)}, cplx({1, 2}, {1, 0, 2, 3})},
        {"cell wraps a non-cell", {cellOf({1, 1}, {num(1)}), text("x")}, cellOf({1, 2}, {num(1), text("x")})},
        {"string with char and number", {vxArray::stringScalar(u"a"), text("b"), num(3)}, [] {
             // The string elements can be filled in only once the array exists, hence the lambda
             // called on the spot. The number 3 is expected as the text "3".
             vxArray s = vxArray::stringArray({1, 3});
             s.mut().mutStrings() = {u"a", u"b", u"3"};
             return s;
         }()},
        {"int64 keeps exact values", {scalarOf<std::int64_t>(vxINT64_CLASS, std::numeric_limits<std::int64_t>::max()), scalarOf<std::int64_t>(vxINT64_CLASS, 1)},
         typed<std::int64_t>(vxINT64_CLASS, {1, 2}, {std::numeric_limits<std::int64_t>::max(), 1})},
        {"all empty gives []", {empty(), empty()}, empty()},
    };
    for (const Case& c : cases) {
        // Names the table row in a failure message, as the comparison below is the same line for
        // every case.
        SCOPED_TRACE(c.name);
        EXPECT_SAME(horzcat(c.parts), c.expected);
    }
}

TEST(Concatenation, ShapesAndDimensions) {
    // [1 2; 3 4]
    EXPECT_SAME(vertcat({horzcat({num(1), num(2)}), horzcat({num(3), num(4)})}), D({2, 2}, {1, 3, 2, 4}));
    // char rows of the same length
    vxArray m = vertcat({text("ab"), text("cd")});
    // Column order puts the first letters of both rows first: a, c, then b, d.
    EXPECT_SAME(m, typed<std::uint16_t>(vxCHAR_CLASS, {2, 2}, {'a', 'c', 'b', 'd'}));
    // cat along 3 makes an N-D array
    EXPECT_SAME(cat(3, {D({2, 1}, {1, 2}), D({2, 1}, {3, 4})}), D({2, 1, 2}, {1, 2, 3, 4}));
    // A large literal row concatenates in one pass.
    std::vector<vxArray> many(200000, num(1));
    EXPECT_EQ(horzcat(many).numel(), 200000u);

    // The message has to name both sizes, so that a user can see which operands disagree.
    std::string msg = errorText([] { vertcat({row({1, 2, 3}), row({1, 2})}); });
    EXPECT_NE(msg.find("1x3"), std::string::npos) << msg;
    EXPECT_NE(msg.find("1x2"), std::string::npos) << msg;
    // Columns of 2 and 3 rows cannot stand side by side.
    EXPECT_EQ(errorId([] { horzcat({col({1, 2}), col({1, 2, 3})}); }), "KALVEX:ops:DimensionMismatch");
}

TEST(Concatenation, StructArrays) {
    vxArray a = structOf({"x", "y"}, {num(1), num(2)});
    // The fields are the same as in a but in another order. They are matched by name and the first
    // operand sets the order, so element 2 must come out as x = 10, y = 20.
    vxArray b = structOf({"y", "x"}, {num(20), num(10)});
    vxArray r = horzcat({a, b});
    vxArray expected = vxArray::structArray({1, 2}, {"x", "y"});
    expected.setFieldAt(0, 0, num(1));
    expected.setFieldAt(0, 1, num(2));
    expected.setFieldAt(1, 0, num(10));
    expected.setFieldAt(1, 1, num(20));
    EXPECT_SAME(r, expected);
    // A differing set of field names is an error of its own, separate from joining a struct with a
    // number below.
    EXPECT_EQ(errorId([&] { horzcat({a, structOf({"x"}, {num(1)})}); }), "KALVEX:ops:StructFields");
    EXPECT_EQ(errorId([&] { horzcat({a, num(1)}); }), "KALVEX:ops:ConcatClass");
}

TEST(Ranges, CountsAndClasses) {
    EXPECT_SAME(range(num(1), num(4)), row({1, 2, 3, 4}));
    // A range that cannot reach its end is 1x0, not 0x0.
    EXPECT_SAME(range(num(5), num(1)), D({1, 0}, {}));
    // With three arguments the middle one is the step. A zero step gives an empty row instead of a
    // division by zero or an endless count.
    EXPECT_SAME(range(num(1), num(0), num(3)), D({1, 0}, {}));
    EXPECT_SAME(range(num(3), num(-1), num(1)), row({3, 2, 1}));
    // 0:0.1:1 has 11 elements although (1-0)/0.1 is not exactly 10 in every rounding
    EXPECT_EQ(range(num(0), num(0.1), num(1)).numel(), 11u);
    // In doubles 0.3/0.1 is 2.9999999999999996, so cutting the quotient down to 2 would lose the
    // last element. The count needs a tolerance.
    EXPECT_EQ(range(num(0), num(0.1), num(0.3)).numel(), 4u);
    EXPECT_SAME(range(num(1), num(2), num(6)), row({1, 3, 5}));
    EXPECT_SAME(range(scalarOf<std::int8_t>(vxINT8_CLASS, 1), num(3)), typed<std::int8_t>(vxINT8_CLASS, {1, 3}, {1, 2, 3}));
    EXPECT_SAME(range(num(1), scalarOf<float>(vxSINGLE_CLASS, 2)), typed<float>(vxSINGLE_CLASS, {1, 2}, {1, 2}));
    EXPECT_SAME(range(text("a"), text("c")), text("abc"));
    // Needs 61 bits, while a double holds 53. Near 2^60 doubles lie 256 apart, so a range computed
    // through double would lose the + 1.
    std::int64_t big = (std::int64_t(1) << 60) + 1;
    EXPECT_SAME(range(scalarOf<std::int64_t>(vxINT64_CLASS, big), scalarOf<std::int64_t>(vxINT64_CLASS, big + 2)),
                typed<std::int64_t>(vxINT64_CLASS, {1, 3}, {big, big + 1, big + 2}));
}

TEST(Conversion, NumericClasses) {
    // Covers halves, which round away from zero (2.5 to 3, -2.5 to -3), values beyond both limits,
    // NaN, which becomes 0, and infinity, which saturates.
    vxArray v = row({2.5, -2.5, 300, -300, NAN, INFINITY});
    EXPECT_SAME(convert(v, vxINT8_CLASS), typed<std::int8_t>(vxINT8_CLASS, {1, 6}, {3, -3, 127, -128, 0, 127}));
    EXPECT_SAME(convert(v, vxUINT8_CLASS), typed<std::uint8_t>(vxUINT8_CLASS, {1, 6}, {3, 0, 255, 0, 0, 255}));
    // As a double this literal is 2^63, one above the largest int64, so the conversion must
    // saturate before any cast.
    EXPECT_SAME(convert(num(9223372036854775807.0), vxINT64_CLASS), scalarOf<std::int64_t>(vxINT64_CLASS, std::numeric_limits<std::int64_t>::max()));
    EXPECT_SAME(convert(num(-9223372036854775808.0), vxINT64_CLASS), scalarOf<std::int64_t>(vxINT64_CLASS, std::numeric_limits<std::int64_t>::min()));
    EXPECT_SAME(convert(num(1e30), vxUINT64_CLASS), scalarOf<std::uint64_t>(vxUINT64_CLASS, std::numeric_limits<std::uint64_t>::max()));
    // Between the 64-bit classes values saturate too: -1 becomes 0 and does not wrap to the
    // largest uint64.
    EXPECT_SAME(convert(scalarOf<std::int64_t>(vxINT64_CLASS, -1), vxUINT64_CLASS), scalarOf<std::uint64_t>(vxUINT64_CLASS, 0));
    EXPECT_SAME(convert(scalarOf<std::uint64_t>(vxUINT64_CLASS, std::numeric_limits<std::uint64_t>::max()), vxINT64_CLASS),
                scalarOf<std::int64_t>(vxINT64_CLASS, std::numeric_limits<std::int64_t>::max()));
    // Real and imaginary parts are rounded separately, 1.6 to 2 and -2.5 to -3, and the result
    // stays complex.
    EXPECT_SAME(convert(vxArray::complexScalar(1.6, -2.5), vxINT16_CLASS), typed<std::int16_t>(vxINT16_CLASS, {1, 1}, {2, -3}, true));
    EXPECT_SAME(convert(num(0.1), vxSINGLE_CLASS), scalarOf<float>(vxSINGLE_CLASS, 0.1f));
    EXPECT_SAME(convert(text("A"), vxDOUBLE_CLASS), num(65));
}

TEST(Conversion, LogicalAndChar) {
    // Any nonzero value counts as true, so -0.5 gives 1 and is not rounded to 0 first.
    EXPECT_SAME(convert(row({0, 2, -0.5}), vxLOGICAL_CLASS), logicals({1, 3}, {0, 1, 1}));
    EXPECT_EQ(errorId([] { convert(num(NAN), vxLOGICAL_CLASS); }), "KALVEX:ops:NaNToLogical");
    EXPECT_EQ(errorId([] { convert(vxArray::complexScalar(1, 1), vxLOGICAL_CLASS); }), "KALVEX:ops:ComplexToLogical");
    EXPECT_SAME(convert(row({72, 105}), vxCHAR_CLASS), text("Hi"));
    EXPECT_SAME(convert(D({2, 2, 2}, {0, 0, 0, 0, 0, 0, 0, 0}), vxCHAR_CLASS), vxArray::chars({2, 2, 2}));
    // cell of char rows: padded with spaces
    EXPECT_SAME(convert(cellOf({1, 2}, {text("abc"), text("d")}), vxCHAR_CLASS),
                typed<std::uint16_t>(vxCHAR_CLASS, {2, 3}, {'a', 'd', 'b', ' ', 'c', ' '}));
    EXPECT_EQ(errorId([] { convert(vxArray::cell({1, 1}), vxDOUBLE_CLASS); }), "KALVEX:ops:Conversion");
}

TEST(Conversion, SparseStaysSparse) {
    using kalvex::ops::detail::fullToSparse;
    // The 3 stands in row 2, column 1.
    vxArray S = fullToSparse(D({2, 2}, {0, 3, 0, 0}));
    vxArray L = convert(S, vxLOGICAL_CLASS);
    EXPECT_TRUE(L.isSparse());
    EXPECT_SAME(L, fullToSparse(logicals({2, 2}, {0, 1, 0, 0})));
    // Going through logical loses the magnitude: the 3 comes back as 1.
    EXPECT_SAME(convert(L, vxDOUBLE_CLASS), fullToSparse(D({2, 2}, {0, 1, 0, 0})));
    EXPECT_SAME(kalvex::ops::toFull(S), D({2, 2}, {0, 3, 0, 0}));
}

TEST(Truth, Conditions) {
    using kalvex::ops::isTrue;
    EXPECT_TRUE(isTrue(row({1, 2})));
    // One zero is enough to make the condition false, and an empty array is false as well.
    EXPECT_FALSE(isTrue(row({1, 0})));
    EXPECT_FALSE(isTrue(empty()));
    EXPECT_TRUE(isTrue(text("a")));
    // The real part is 0, and the imaginary part does not make the value true.
    EXPECT_FALSE(isTrue(vxArray::complexScalar(0, 1)));
    EXPECT_EQ(errorId([] { isTrue(num(NAN)); }), "KALVEX:ops:NaNToLogical");
}

}  // namespace
