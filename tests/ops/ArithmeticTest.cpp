/*
 * Checks the binary and unary operators of the host on small arrays whose results can be worked
 * out by hand. Most value checks are rows of a table that runCases sends through binary; shapes,
 * unary operators and sparse arrays are checked by direct calls, and failures by their error
 * identifier or message. Array data is listed column by column, so {1, 2, 3, 4, 5, 6} as 2x3 is [1
 * 3 5; 2 4 6], and complex data as pairs of real and imaginary part.
 */
#include "Helpers.hpp"

#include "refhost/ops/Internal.hpp"

#include <cmath>
#include <limits>

using namespace opstest;
using kalvex::ops::binary;
using kalvex::ops::unary;

namespace {

// One table row: the result of a op b must match expected. The name is used only to label a
// failure.
struct Case {
    const char* name;
    BinaryOp op;
    vxArray a, b, expected;
};

// The ends of the 64-bit ranges, where saturation must set in and where a double can no longer
// hold the neighbouring integers.
constexpr std::int64_t I64MAX = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t I64MIN = std::numeric_limits<std::int64_t>::min();
constexpr std::uint64_t U64MAX = std::numeric_limits<std::uint64_t>::max();

// The trace names the row, and a mismatch does not stop the loop, so one run reports every failing
// row.
void runCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_SAME(binary(c.op, c.a, c.b), c.expected);
    }
}

// An integer operand decides the result class, even against double, single or logical. The exact
// result is then rounded with halves away from zero and clamped: 1 + 1.5 = 2.5 gives 3, -5 / 2 =
// -2.5 gives -3, and 2^10 = 1024 gives 127 in int8. 7 / 0 clamps to the int32 maximum, while NaN
// and 0 / 0 become 0. Without an integer operand, logical and char count as double: true + 'a' is
// 1 + 97 = 98.
TEST(Arithmetic, ClassRulesRoundingAndSaturation) {
    runCases({
        {"int8 + double saturates", BinaryOp::Add, scalarOf<std::int8_t>(vxINT8_CLASS, 100), num(100), scalarOf<std::int8_t>(vxINT8_CLASS, 127)},
        {"double - int8 saturates low", BinaryOp::Sub, num(-100), scalarOf<std::int8_t>(vxINT8_CLASS, 100), scalarOf<std::int8_t>(vxINT8_CLASS, -128)},
        {"uint8 rounds half away", BinaryOp::Add, scalarOf<std::uint8_t>(vxUINT8_CLASS, 1), num(1.5), scalarOf<std::uint8_t>(vxUINT8_CLASS, 3)},
        {"int16 ./ rounds half away from zero", BinaryOp::RDivide, scalarOf<std::int16_t>(vxINT16_CLASS, -5), num(2), scalarOf<std::int16_t>(vxINT16_CLASS, -3)},
        {"int32 ./ 0 saturates", BinaryOp::RDivide, scalarOf<std::int32_t>(vxINT32_CLASS, 7), num(0), scalarOf<std::int32_t>(vxINT32_CLASS, 2147483647)},
        {"int32 0 ./ 0 is 0", BinaryOp::RDivide, scalarOf<std::int32_t>(vxINT32_CLASS, 0), num(0), scalarOf<std::int32_t>(vxINT32_CLASS, 0)},
        {"uint8 - more is 0", BinaryOp::Sub, scalarOf<std::uint8_t>(vxUINT8_CLASS, 3), num(5), scalarOf<std::uint8_t>(vxUINT8_CLASS, 0)},
        {"int8 + NaN is 0", BinaryOp::Add, scalarOf<std::int8_t>(vxINT8_CLASS, 5), num(NAN), scalarOf<std::int8_t>(vxINT8_CLASS, 0)},
        {"logical + char is double", BinaryOp::Add, vxArray::logicalScalar(true), text("a"), num(98)},
        {"single * double is single", BinaryOp::Times, scalarOf<float>(vxSINGLE_CLASS, 0.5f), num(3), scalarOf<float>(vxSINGLE_CLASS, 1.5f)},
        {"int16 with single is int16", BinaryOp::Times, scalarOf<std::int16_t>(vxINT16_CLASS, 3), scalarOf<float>(vxSINGLE_CLASS, 0.5f), scalarOf<std::int16_t>(vxINT16_CLASS, 2)},
        {"uint8 with logical keeps uint8", BinaryOp::Add, scalarOf<std::uint8_t>(vxUINT8_CLASS, 255), vxArray::logicalScalar(true), scalarOf<std::uint8_t>(vxUINT8_CLASS, 255)},
        {"int8 power saturates", BinaryOp::Power, scalarOf<std::int8_t>(vxINT8_CLASS, 2), num(10), scalarOf<std::int8_t>(vxINT8_CLASS, 127)},
        {"double power", BinaryOp::Power, row({2, 3}), num(2), row({4, 9})},
        {"left divide", BinaryOp::LDivide, num(2), row({4, 6}), row({2, 3})},
        {"char comparison", BinaryOp::Eq, text("aba"), text("a"), logicals({1, 3}, {1, 0, 1})},
        {"scalar * matrix is element-wise", BinaryOp::MatMul, num(2), D({2, 2}, {1, 2, 3, 4}), D({2, 2}, {2, 4, 6, 8})},
        {"matrix / scalar", BinaryOp::MatRightDiv, D({1, 2}, {3, 6}), num(3), row({1, 2})},
    });
}

// Two different integer classes have no common result class, so they are refused even when the
// values would fit. A cell is refused under a separate identifier.
TEST(Arithmetic, MixedIntegerClassesAreAnError) {
    EXPECT_EQ(errorId([] { binary(BinaryOp::Add, scalarOf<std::int8_t>(vxINT8_CLASS, 1), scalarOf<std::int16_t>(vxINT16_CLASS, 1)); }),
              "KALVEX:ops:MixedIntegers");
    EXPECT_EQ(errorId([] { binary(BinaryOp::Add, num(1), vxArray::cell({1, 1})); }), "KALVEX:ops:UnsupportedOperands");
}

// A double has 53 bits of precision, so 64-bit integer arithmetic that passed through double would
// lose low digits. The rows are chosen so that such a detour changes the answer or so that the
// true result lies just past a limit.
TEST(Arithmetic, Int64IsExactBeyondDoublePrecision) {
    auto i64 = [](std::int64_t v) { return scalarOf<std::int64_t>(vxINT64_CLASS, v); };
    auto u64 = [](std::uint64_t v) { return scalarOf<std::uint64_t>(vxUINT64_CLASS, v); };
    // Near 2^62 doubles are 1024 apart, so 2^62 + 1 + 2 would lose its 3. I64MAX / 2 + 1 is 2^62,
    // and doubling it passes the maximum by one. I64MAX / 2 ends in .5 and rounds up to 2^62.
    // 13835058055282163713 is 3 * 2^62 + 1, so its third is 2^62 + 1/3 and must round down. In the
    // last row, converting 2^60 + 1 to double would give 2^60 and a wrong true.
    runCases({
        {"max - 1 + 1", BinaryOp::Add, i64(I64MAX - 1), i64(1), i64(I64MAX)},
        {"max + 1 saturates", BinaryOp::Add, i64(I64MAX), num(1), i64(I64MAX)},
        {"min - 1 saturates", BinaryOp::Sub, i64(I64MIN), i64(1), i64(I64MIN)},
        {"odd value near 2^62 plus small double", BinaryOp::Add, i64((std::int64_t(1) << 62) + 1), num(2), i64((std::int64_t(1) << 62) + 3)},
        {"product exact", BinaryOp::Times, i64(3037000499), i64(3037000499), i64(9223372030926249001)},
        {"product saturates", BinaryOp::Times, i64(I64MAX / 2 + 1), num(2), i64(I64MAX)},
        {"division rounds exactly", BinaryOp::RDivide, i64(I64MAX), i64(2), i64(I64MAX / 2 + 1)},
        {"division above 2^62 without a false tie", BinaryOp::RDivide, u64(13835058055282163713ull), u64(3), u64(4611686018427387904ull)},
        {"min / -1 saturates", BinaryOp::RDivide, i64(I64MIN), i64(-1), i64(I64MAX)},
        {"uint64 max - 1", BinaryOp::Sub, u64(U64MAX), u64(1), u64(U64MAX - 1)},
        {"uint64 sum saturates", BinaryOp::Add, u64(U64MAX - 1), u64(5), u64(U64MAX)},
        {"power exact", BinaryOp::Power, i64(3), num(39), i64(4052555153018976267)},
        {"comparison exact", BinaryOp::Lt, i64(I64MAX - 1), i64(I64MAX), vxArray::logicalScalar(true)},
        {"equal to nearby double is false", BinaryOp::Eq, i64((std::int64_t(1) << 60) + 1), num(std::ldexp(1.0, 60)), vxArray::logicalScalar(false)},
    });
}

// A result whose imaginary parts are all zero must come back as a real array, as in z .* conj(z) =
// 1 + 4 = 5. Less-than looks at real parts only, so 1+5i < 2 holds, while equality needs both
// parts, so 1+2i == 1 is false. The matrix row is (1+i)(1-i) + (2i)(-2i) = 2 + 4 = 6.
TEST(Arithmetic, ComplexResultsWithZeroImaginaryPartsBecomeReal) {
    vxArray z = vxArray::complexScalar(1, 2), zc = vxArray::complexScalar(1, -2);
    runCases({
        {"3 + 4i", BinaryOp::Add, num(3), vxArray::complexScalar(0, 4), vxArray::complexScalar(3, 4)},
        {"z + conj(z) is real", BinaryOp::Add, z, zc, num(2)},
        {"z .* conj(z) is real", BinaryOp::Times, z, zc, num(5)},
        {"(1+2i) * (1+2i)", BinaryOp::MatMul, z, z, vxArray::complexScalar(-3, 4)},
        {"(1+2i) ./ 2", BinaryOp::RDivide, z, num(2), vxArray::complexScalar(0.5, 1)},
        {"(1+2i).^2 exact", BinaryOp::Power, z, num(2), vxArray::complexScalar(-3, 4)},
        {"complex compare real parts", BinaryOp::Lt, vxArray::complexScalar(1, 5), num(2), vxArray::logicalScalar(true)},
        {"complex == compares both parts", BinaryOp::Eq, z, num(1), vxArray::logicalScalar(false)},
        {"complex with zero imaginary part + 0 is real", BinaryOp::Add, vxArray::complexScalar(3, 0), num(0), num(3)},
        {"matrix product of conjugates", BinaryOp::MatMul, cplx({1, 2}, {1, 1, 0, 2}), cplx({2, 1}, {1, -1, 0, -2}), num(6)},
        {"single complex stays single", BinaryOp::Add, typed<float>(vxSINGLE_CLASS, {1, 1}, {1, 2}, true), num(1),
         typed<float>(vxSINGLE_CLASS, {1, 1}, {2, 2}, true)},
    });
    // A negative base with a fractional power gives a complex result.
    vxArray r = binary(BinaryOp::Power, num(-4), num(0.5));
    // Stops the test if the result is real, because the second number read below exists only in a
    // complex array.
    ASSERT_TRUE(r.isComplex());
    // The root of -4 is 2i, but computing it through an angle can leave a real part of about
    // 1e-16, hence the tolerance.
    EXPECT_NEAR(r.elements<double>()[0], 0.0, 1e-15);
    EXPECT_DOUBLE_EQ(r.elements<double>()[1], 2.0);
}

// A dimension of size 1 is stretched to match the other operand. The first result column is 10 + 1
// and 20 + 1, and in the 3-D case the second page is multiplied by 10.
TEST(Arithmetic, ImplicitExpansion) {
    // column (2x1) + row (1x3) -> 2x3
    EXPECT_SAME(binary(BinaryOp::Add, col({10, 20}), row({1, 2, 3})), D({2, 3}, {11, 21, 12, 22, 13, 23}));
    // 2x2x2 .* 1x1x2
    EXPECT_SAME(binary(BinaryOp::Times, D({2, 2, 2}, {1, 2, 3, 4, 5, 6, 7, 8}), D({1, 1, 2}, {1, 10})),
                D({2, 2, 2}, {1, 2, 3, 4, 50, 60, 70, 80}));
    // empty with scalar stays empty with its shape
    EXPECT_SAME(binary(BinaryOp::Add, D({0, 3}, {}), num(1)), D({0, 3}, {}));
    // The row count could expand from 1 to 2, but 3 columns against 2 cannot, as neither is 1. The
    // message must name both shapes.
    std::string msg = errorText([] { binary(BinaryOp::Add, D({2, 3}, {1, 2, 3, 4, 5, 6}), row({1, 2})); });
    EXPECT_NE(msg.find("2x3"), std::string::npos) << msg;
    EXPECT_NE(msg.find("1x2"), std::string::npos) << msg;
    EXPECT_EQ(errorId([] { binary(BinaryOp::Add, D({2, 3}, {1, 2, 3, 4, 5, 6}), row({1, 2})); }), "KALVEX:ops:SizeMismatch");
}

TEST(Arithmetic, UnaryOperators) {
    // The sign bit is tested directly because -0 and 0 compare equal, so a value comparison would
    // not show the difference.
    vxArray negZero = unary(UnaryOp::Negate, num(0));
    EXPECT_TRUE(std::signbit(negZero.elements<double>()[0]));
    // -(-128) = 128 does not fit int8 and clamps to 127; likewise an unsigned value clamps to 0
    // and the int64 minimum to the maximum.
    EXPECT_SAME(unary(UnaryOp::Negate, scalarOf<std::int8_t>(vxINT8_CLASS, -128)), scalarOf<std::int8_t>(vxINT8_CLASS, 127));
    EXPECT_SAME(unary(UnaryOp::Negate, scalarOf<std::uint16_t>(vxUINT16_CLASS, 9)), scalarOf<std::uint16_t>(vxUINT16_CLASS, 0));
    EXPECT_SAME(unary(UnaryOp::Negate, scalarOf<std::int64_t>(vxINT64_CLASS, I64MIN)), scalarOf<std::int64_t>(vxINT64_CLASS, I64MAX));
    EXPECT_SAME(unary(UnaryOp::Negate, vxArray::logicalScalar(true)), num(-1));
    EXPECT_SAME(unary(UnaryOp::Not, row({0, 2, -1})), logicals({1, 3}, {1, 0, 0}));
    // NaN is neither true nor false, so converting it to logical is an error and not a silent
    // true.
    EXPECT_EQ(errorId([] { unary(UnaryOp::Not, num(NAN)); }), "KALVEX:ops:NaNToLogical");
    // The input is [1+2i, 3+4i]. The conjugating transpose flips the imaginary signs, and the
    // plain one below keeps them.
    EXPECT_SAME(unary(UnaryOp::CTranspose, cplx({1, 2}, {1, 2, 3, 4})), cplx({2, 1}, {1, -2, 3, -4}));
    EXPECT_SAME(unary(UnaryOp::Transpose, cplx({1, 2}, {1, 2, 3, 4})), cplx({2, 1}, {1, 2, 3, 4}));
    EXPECT_SAME(unary(UnaryOp::Transpose, D({2, 3}, {1, 2, 3, 4, 5, 6})), D({3, 2}, {1, 3, 5, 2, 4, 6}));
    EXPECT_SAME(unary(UnaryOp::Transpose, cellOf({1, 2}, {num(1), text("a")})), cellOf({2, 1}, {num(1), text("a")}));
    // Transposing swaps rows and columns, which has no meaning for an array with a third
    // dimension.
    EXPECT_EQ(errorId([] { unary(UnaryOp::Transpose, D({1, 1, 2}, {1, 2})); }), "KALVEX:ops:TransposeND");
}

TEST(Arithmetic, LogicOperatorsRefuseNaN) {
    EXPECT_SAME(binary(BinaryOp::And, row({1, 0, 2}), num(1)), logicals({1, 3}, {1, 0, 1}));
    EXPECT_SAME(binary(BinaryOp::Or, row({0, 0}), row({0, 3})), logicals({1, 2}, {0, 1}));
    // The other operand is true and would settle the result, yet the NaN is still refused.
    EXPECT_EQ(errorId([] { binary(BinaryOp::Or, num(NAN), num(1)); }), "KALVEX:ops:NaNToLogical");
}

// Operands and results are small whole numbers so that exact comparison works: A * [1; 2] is [2 +
// 2; 1 + 6] = [4; 7].
TEST(Arithmetic, MatrixOperators) {
    vxArray A = D({2, 2}, {2, 1, 1, 3});  // [2 1; 1 3]
    EXPECT_SAME(binary(BinaryOp::MatMul, A, col({1, 2})), col({4, 7}));
    EXPECT_SAME(binary(BinaryOp::MatMul, D({2, 3}, {1, 2, 3, 4, 5, 6}), D({3, 1}, {1, 1, 1})), col({9, 12}));
    // The inner sizes are 3 and 2, so the product does not exist. The message must give both
    // shapes together.
    std::string msg = errorText([] { binary(BinaryOp::MatMul, D({2, 3}, {1, 2, 3, 4, 5, 6}), D({2, 3}, {1, 2, 3, 4, 5, 6})); });
    EXPECT_NE(msg.find("2x3 and 2x3"), std::string::npos) << msg;
    // A \ b with pivoting: [0 1; 1 1] x = [2; 3] gives x = [1; 2]
    EXPECT_SAME(binary(BinaryOp::MatLeftDiv, D({2, 2}, {0, 1, 1, 1}), col({2, 3})), col({1, 2}));
    // x / A: [4 7] / [2 1; 1 3] = [1 2]' ... x * A = [4 7] gives x = [1 2]
    EXPECT_SAME(binary(BinaryOp::MatRightDiv, row({4, 7}), A), row({1, 2}));
    // The matrix power multiplies the whole matrix, 2*2 + 1*1 = 5 in the first element, where an
    // element-wise power would give 4. A negative exponent goes through the inverse, and two
    // scalars give an ordinary power.
    EXPECT_SAME(binary(BinaryOp::MatPow, A, num(2)), D({2, 2}, {5, 5, 5, 10}));
    EXPECT_SAME(binary(BinaryOp::MatPow, D({2, 2}, {2, 0, 0, 4}), num(-1)), D({2, 2}, {0.5, 0, 0, 0.25}));
    EXPECT_SAME(binary(BinaryOp::MatPow, num(2), num(3)), num(8));
    // Left division accepts only a square matrix here; a 2x3 system is an error and gets no
    // least-squares answer.
    EXPECT_EQ(errorId([] { binary(BinaryOp::MatLeftDiv, D({2, 3}, {1, 2, 3, 4, 5, 6}), col({1, 2})); }), "KALVEX:ops:NotSquare");
}

// S holds 5 at row 2, column 1 and 7 at row 1, column 3. Expected values are wrapped in
// fullToSparse where the result must stay sparse and left plain where it must be full.
TEST(Arithmetic, SparseStaysSparse) {
    using kalvex::ops::detail::fullToSparse;
    vxArray S = fullToSparse(D({2, 3}, {0, 5, 0, 0, 7, 0}));
    EXPECT_SAME(binary(BinaryOp::Times, S, num(2)), fullToSparse(D({2, 3}, {0, 10, 0, 0, 14, 0})));
    EXPECT_SAME(binary(BinaryOp::Sub, S, S), fullToSparse(D({2, 3}, {0, 0, 0, 0, 0, 0})));
    // 7 + -7 cancels to zero, and the result must equal a sparse array built without that element.
    EXPECT_SAME(binary(BinaryOp::Add, S, fullToSparse(D({2, 3}, {1, 0, 0, 0, -7, 0}))), fullToSparse(D({2, 3}, {1, 5, 0, 0, 0, 0})));
    EXPECT_SAME(binary(BinaryOp::Gt, S, num(6)), fullToSparse(logicals({2, 3}, {0, 0, 0, 0, 1, 0})));
    // S + 1 fills the zeros: a full result
    EXPECT_SAME(binary(BinaryOp::Add, S, num(1)), D({2, 3}, {1, 6, 1, 1, 8, 1}));
    // Comparing with 0 is true at four of the six places, yet the result stays sparse, unlike S +
    // 1 above.
    EXPECT_SAME(binary(BinaryOp::Eq, S, num(0)), fullToSparse(logicals({2, 3}, {1, 0, 1, 1, 0, 1})));
    EXPECT_SAME(unary(UnaryOp::Transpose, S), fullToSparse(D({3, 2}, {0, 0, 7, 5, 0, 0})));
    EXPECT_SAME(unary(UnaryOp::Negate, S), fullToSparse(D({2, 3}, {0, -5, 0, 0, -7, 0})));
    // A huge sparse array works with the operators that keep zeros.
    vxArray huge = vxArray::sparseMatrix(vxDOUBLE_CLASS, 100000, 100000, 0);
    EXPECT_TRUE(binary(BinaryOp::Times, huge, num(3)).isSparse());
}

// With a string operand, plus joins text, and a char row is taken as one string, so == gives a
// single logical and not one per character.
TEST(Arithmetic, Strings) {
    vxArray s = vxArray::stringScalar(u"ab");
    EXPECT_SAME(binary(BinaryOp::Add, s, text("cd")), vxArray::stringScalar(u"abcd"));
    EXPECT_SAME(binary(BinaryOp::Eq, s, text("ab")), vxArray::logicalScalar(true));
    vxArray missing = vxArray::stringArray({1, 1});
    // Clearing the element makes it a missing string, which like NaN is not equal to itself.
    missing.mut().mutStrings()[0].reset();
    EXPECT_SAME(binary(BinaryOp::Eq, missing, missing), vxArray::logicalScalar(false));
}

}  // namespace
