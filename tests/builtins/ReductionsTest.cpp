// Reductions along dimensions, max/min with indices, find, sort, unique, ismember, and the
// element-wise mathematics.
#include "Helpers.hpp"

#include <cmath>
#include <limits>

using namespace bt;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
// 2x3: rows [1 2 3; 4 5 6]
vxArray m23() { return mat({2, 3}, {1, 4, 2, 5, 3, 6}); }

}  // namespace

TEST(Reductions, SumProdAlongDimensions) {
    struct Case {
        const char* what;
        std::string fn;
        std::vector<vxArray> args;
        vxArray expected;
    };
    // Two pages, [1 2] and [3 4], so the sum along dimension 3 is 1 + 3 and 2 + 4.
    vxArray cube = mat({1, 2, 2}, {1, 2, 3, 4});
    // Without a dimension, these cases reduce along the first one whose size isn't 1: m23 goes
    // down its columns, a row goes along its length. A 0x0 input is special and gives a scalar, 0
    // for sum and 1 for prod, while 0x3 gives one result per column. For int8, 100 + 100 stops at
    // 127 unless "double" is asked for, which gives 200. NaN is skipped by any but counted by nnz.
    std::vector<Case> cases = {
        {"columns by default", "sum", {m23()}, row({5, 7, 9})},
        {"rows", "sum", {m23(), num(2)}, col({6, 15})},
        {"a dimension beyond the array", "sum", {m23(), num(3)}, m23()},
        {"row vector sums along its length", "sum", {row({1, 2, 3})}, num(6)},
        {"all", "sum", {m23(), str("all")}, num(21)},
        {"third dimension", "sum", {cube, num(3)}, row({4, 6})},
        {"sum([]) is 0", "sum", {empty()}, num(0)},
        {"0x3 gives 1x3 zeros", "sum", {vxArray::numeric(vxDOUBLE_CLASS, {0, 3})}, row({0, 0, 0})},
        {"logical sums to double", "sum", {lg({1, 3}, {1, 1, 0})}, num(2)},
        {"integers saturate in their class", "sum", {typed<std::int8_t>(vxINT8_CLASS, {1, 2}, {100, 100})},
         typed<std::int8_t>(vxINT8_CLASS, {1, 1}, {127})},
        {"integers as double", "sum", {typed<std::int8_t>(vxINT8_CLASS, {1, 2}, {100, 100}), str("double")}, num(200)},
        {"NaN propagates", "sum", {row({1, kNaN})}, num(kNaN)},
        {"omitnan", "sum", {row({1, kNaN}), str("omitnan")}, num(1)},
        {"prod", "prod", {m23()}, row({4, 10, 18})},
        {"prod([]) is 1", "prod", {empty()}, num(1)},
        {"cumsum columns", "cumsum", {m23()}, mat({2, 3}, {1, 5, 2, 7, 3, 9})},
        {"cumsum rows", "cumsum", {m23(), num(2)}, mat({2, 3}, {1, 4, 3, 9, 6, 15})},
        {"any columns", "any", {mat({2, 2}, {0, 0, 0, 1})}, lg({1, 2}, {0, 1})},
        {"all rows", "all", {mat({2, 2}, {1, 0, 1, 1}), num(2)}, lg({2, 1}, {1, 0})},
        {"all([]) is true", "all", {empty()}, lg({1, 1}, {1})},
        {"any([]) is false", "any", {empty()}, lg({1, 1}, {0})},
        {"any ignores NaN", "any", {num(kNaN)}, lg({1, 1}, {0})},
        {"nnz", "nnz", {mat({2, 2}, {0, kNaN, 3, 0})}, num(2)},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_SAME(call(c.fn, c.args), c.expected);
    }
    // 64-bit integers are summed exactly and saturate.
    std::int64_t big = (1LL << 62) + 1;
    // The total is 2^62 + 3. Doubles of that size lie 1024 apart, so adding in double would lose
    // the small part.
    EXPECT_SAME(call("sum", {typed<std::int64_t>(vxINT64_CLASS, {1, 2}, {big, 2})}),
                typed<std::int64_t>(vxINT64_CLASS, {1, 1}, {big + 2}));
    // Here the true total, 2^63 + 2, is past the largest int64, so the result must stop at the
    // limit and not wrap to a negative number.
    EXPECT_SAME(call("sum", {typed<std::int64_t>(vxINT64_CLASS, {1, 2}, {big, big}), str("all")}),
                typed<std::int64_t>(vxINT64_CLASS, {1, 1}, {std::numeric_limits<std::int64_t>::max()}));
    // The total lies above the int64 range but within uint64, so the sum can't go through a signed
    // 64-bit integer.
    EXPECT_SAME(call("sum", {typed<std::uint64_t>(vxUINT64_CLASS, {2, 1}, {18446744073709551000ULL, 15})}),
                typed<std::uint64_t>(vxUINT64_CLASS, {1, 1}, {18446744073709551015ULL}));
    // Complex sums stay complex.
    vxArray z = call("sum", {vxArray::complexScalar(1, 2)});
    EXPECT_TRUE(z.isComplex());
    EXPECT_EQ(errorId("sum", {m23(), num(0)}), "KALVEX:sum:InvalidDimension");
    EXPECT_EQ(errorId("sum", {vxArray::cell({1, 1})}), "KALVEX:sum:InvalidInput");
}

TEST(Reductions, MaxMin) {
    auto r = callN("max", {row({3, 9, 2, 9})}, 2);
    EXPECT_SAME(r[0], num(9));
    EXPECT_SAME(r[1], num(2));  // the first of equal values
    // The empty second argument holds the place of a second array, so that 2 is read as a
    // dimension. Both row minima, 1 and 4, are in column 1.
    r = callN("min", {m23(), empty(), num(2)}, 2);
    EXPECT_SAME(r[0], col({1, 4}));
    EXPECT_SAME(r[1], col({1, 1}));
    // NaN is skipped unless everything is NaN.
    r = callN("max", {row({kNaN, 1, kNaN})}, 2);
    EXPECT_SAME(r[0], num(1));
    // The index is the position in the input with skipped NaNs still counted, hence 2 and not 1.
    EXPECT_SAME(r[1], num(2));
    EXPECT_TRUE(std::isnan(scalarOf(call("max", {row({kNaN, kNaN})}))));
    // Two arrays: element-wise with expansion; NaN gives way.
    EXPECT_SAME(call("max", {row({1, 5, kNaN}), num(3)}), row({3, 5, 3}));
    // The column is repeated across and the row downwards to make 2x2. The rows of the result are
    // 1 1 and 2 3, written here column by column.
    EXPECT_SAME(call("min", {col({1, 4}), row({2, 3})}), mat({2, 2}, {1, 2, 1, 3}));
    // An integer array mixed with a double keeps the integer class.
    EXPECT_SAME(call("max", {typed<std::int8_t>(vxINT8_CLASS, {1, 2}, {1, 8}), num(4)}),
                typed<std::int8_t>(vxINT8_CLASS, {1, 2}, {4, 8}));
    // An empty input stays empty, because there is no neutral value such as the 0 that sum
    // returns.
    EXPECT_SAME(call("max", {empty()}), empty());
    // Exact for 64-bit integers.
    std::int64_t big = (1LL << 60);
    // Both values round to 2^60 as doubles, so comparing or returning them through double would
    // lose the + 1.
    EXPECT_SAME(call("max", {typed<std::int64_t>(vxINT64_CLASS, {1, 2}, {big + 1, big})}),
                typed<std::int64_t>(vxINT64_CLASS, {1, 1}, {big + 1}));
    // Expansion needs equal sizes or a size of 1, and 2 against 3 is neither.
    EXPECT_EQ(errorId("max", {row({1, 2}), row({1, 2, 3})}), "KALVEX:max:SizeMismatch");
    // The two-array form has no index output, so asking for two outputs is what raises this error.
    EXPECT_EQ(errorId("max", {row({1, 2}), num(1)}, 2), "KALVEX:max:TooManyOutputs");
}

TEST(Reductions, Find) {
    // The rows are 0 1 0 and 1 0 1, so the nonzero elements have the linear indices 2, 3 and 6.
    vxArray x = mat({2, 3}, {0, 1, 1, 0, 0, 1});
    EXPECT_SAME(call("find", {x}), col({2, 3, 6}));
    // A row input gives a row of indices, while the matrix above gives a column.
    EXPECT_SAME(call("find", {row({0, 3, 0, 4})}), row({2, 4}));
    EXPECT_SAME(call("find", {x, num(2)}), col({2, 3}));
    EXPECT_SAME(call("find", {x, num(1), str("last")}), col({6}));
    auto rc = callN("find", {x}, 3);
    // Linear indices 2, 3 and 6 split into row and column as (2,1), (1,2) and (2,3); the third
    // output holds the values found.
    EXPECT_SAME(rc[0], col({2, 1, 2}));
    EXPECT_SAME(rc[1], col({1, 2, 3}));
    EXPECT_SAME(rc[2], col({1, 1, 1}));
    // Sparse input and empty results keep the orientation.
    EXPECT_SAME(call("find", {call("sparse", {x})}), col({2, 3, 6}));
    // Nothing found still yields a shape that follows the input: 1x0 for a row, 0x1 for a column
    // and 0x0 for [].
    EXPECT_SAME(call("find", {row({0, 0})}), mat({1, 0}, {}));
    EXPECT_SAME(call("find", {col({0, 0})}), mat({0, 1}, {}));
    EXPECT_SAME(call("find", {empty()}), empty());
    EXPECT_EQ(errorId("find", {x, num(-1)}), "KALVEX:find:NotCount");
}

TEST(Reductions, SortUniqueIsmember) {
    auto s = callN("sort", {row({3, kNaN, 1, 3})}, 2);
    // The value 1 is at position 3, the equal 3s keep their order as 1 and 4, and NaN was at
    // position 2.
    EXPECT_SAME(s[1], row({3, 1, 4, 2}));  // stable, NaN last
    auto d = callN("sort", {row({3, kNaN, 1, 3}), str("descend")}, 2);
    // Not the ascending order reversed, which would put position 4 before 1: equal values keep
    // their input order in both directions.
    EXPECT_SAME(d[1], row({2, 1, 4, 3}));  // NaN first, stable
    // Each row is sorted on its own, giving 3 2 1 and 6 5 4.
    EXPECT_SAME(call("sort", {m23(), num(2), str("descend")}), mat({2, 3}, {3, 6, 2, 5, 1, 4}));
    EXPECT_SAME(call("sort", {cellOf({1, 3}, {str("b"), str("a"), str("c")})}), cellOf({1, 3}, {str("a"), str("b"), str("c")}));

    auto u = callN("unique", {row({3, 1, 3, 2})}, 3);
    EXPECT_SAME(u[0], row({1, 2, 3}));
    // For each unique value, the position where it first occurs: 1 at 2, 2 at 4 and 3 at 1. The
    // index outputs are columns even though the values stay a row.
    EXPECT_SAME(u[1], col({2, 4, 1}));
    // Maps each input element to its place in u[0], so indexing u[0] with it rebuilds 3, 1, 3, 2.
    EXPECT_SAME(u[2], col({3, 1, 3, 2}));
    EXPECT_SAME(call("unique", {row({3, 1, 3}), str("stable")}), row({3, 1}));
    EXPECT_SAME(call("unique", {mat({2, 2}, {2, 1, 2, 1})}), col({1, 2}));
    EXPECT_SAME(call("unique", {cellOf({3, 1}, {str("b"), str("a"), str("b")})}), cellOf({2, 1}, {str("a"), str("b")}));

    auto m = callN("ismember", {row({1, 5, 2}), row({2, 1, 1})}, 2);
    EXPECT_SAME(m[0], lg({1, 3}, {1, 0, 1}));
    // Gives the first matching position, so 1 is found at 2 and not at 3, and 0 stands for the
    // missing 5.
    EXPECT_SAME(m[1], row({2, 0, 1}));
    // Against a cell, a char row is looked up as one whole text; a cell of texts on the next line
    // gives one flag per element.
    EXPECT_SAME(call("ismember", {str("b"), cellOf({1, 2}, {str("a"), str("b")})}), lg({1, 1}, {1}));
    EXPECT_SAME(call("ismember", {cellOf({1, 2}, {str("x"), str("a")}), cellOf({1, 1}, {str("a")})}), lg({1, 2}, {0, 1}));
    // NaN equals nothing, itself included, so it is never found.
    EXPECT_SAME(call("ismember", {num(kNaN), num(kNaN)}), lg({1, 1}, {0}));
}

TEST(Math, ElementWise) {
    struct Case {
        const char* what;
        std::string fn;
        std::vector<vxArray> args;
        vxArray expected;
    };
    // The less obvious rows: abs of int8 -128 would be 128, which doesn't fit, so it stops at 127.
    // mod and rem part ways on negative input: -5 by 3 leaves 1 for mod, which follows the
    // divisor, and -2 for rem. mod by 0 returns the dividend. An int16 with a double divisor stays
    // int16, and -7 + 9 = 2. The root of -4 changes the result to complex instead of giving NaN.
    std::vector<Case> cases = {
        {"round half away from zero", "round", {row({2.5, -2.5, 0.4})}, row({3, -3, 0})},
        {"floor", "floor", {row({1.5, -1.5})}, row({1, -2})},
        {"ceil", "ceil", {row({1.5, -1.5})}, row({2, -1})},
        {"fix", "fix", {row({1.5, -1.5})}, row({1, -1})},
        {"abs saturates int8", "abs", {typed<std::int8_t>(vxINT8_CLASS, {1, 2}, {-128, -3})},
         typed<std::int8_t>(vxINT8_CLASS, {1, 2}, {127, 3})},
        {"abs of complex", "abs", {vxArray::complexScalar(3, 4)}, num(5)},
        {"real", "real", {vxArray::complexScalar(3, 4)}, num(3)},
        {"imag", "imag", {vxArray::complexScalar(3, 4)}, num(4)},
        {"imag of real", "imag", {row({1, 2})}, row({0, 0})},
        {"conj", "conj", {vxArray::complexScalar(3, 4)}, vxArray::complexScalar(3, -4)},
        {"mod takes the divisor's sign", "mod", {row({5, -5, 5}), row({3, 3, -3})}, row({2, 1, -1})},
        {"rem takes the dividend's sign", "rem", {row({5, -5}), num(3)}, row({2, -2})},
        {"mod by 0", "mod", {num(5), num(0)}, num(5)},
        {"mod of integers", "mod", {typed<std::int16_t>(vxINT16_CLASS, {1, 1}, {-7}), num(3)},
         typed<std::int16_t>(vxINT16_CLASS, {1, 1}, {2})},
        {"sqrt", "sqrt", {row({4, 9})}, row({2, 3})},
        {"sqrt of a negative is complex", "sqrt", {num(-4)}, vxArray::complexScalar(0, 2)},
        {"exp", "exp", {num(0)}, num(1)},
        {"log", "log", {num(1)}, num(0)},
        {"isnan", "isnan", {row({1, kNaN})}, lg({1, 2}, {0, 1})},
        {"sign", "sign", {row({-2, 0, 3})}, row({-1, 0, 1})},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_SAME(call(c.fn, c.args), c.expected);
    }
    EXPECT_EQ(errorId("sqrt", {typed<std::int8_t>(vxINT8_CLASS, {1, 1}, {4})}), "KALVEX:sqrt:IntegerInput");
    // An integer may be combined with a double, as in the table, but not with an integer of
    // another class, since neither class would be the clear choice for the result.
    EXPECT_EQ(errorId("mod", {typed<std::int8_t>(vxINT8_CLASS, {1, 1}, {4}), typed<std::int16_t>(vxINT16_CLASS, {1, 1}, {4})}),
              "KALVEX:mod:IntegerClassMismatch");
    // The empty identifier means that the call succeeds: abs accepts char but refuses a cell.
    EXPECT_EQ(errorId("abs", {str("a")}), "");
    EXPECT_EQ(errorId("abs", {vxArray::cell({1, 1})}), "KALVEX:abs:InvalidInput");
}
