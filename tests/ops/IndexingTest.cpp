/*
 * Exercises reading, assigning, deleting, brace access and field access on host arrays. A test
 * builds a target, passes it with an index list made by at() and all(), and compares the outcome
 * with an array written by hand or with the error raised. parenAssign and braceAssign return their
 * result, while the InPlace forms change the array they are given; several tests therefore keep an
 * earlier copy and check that it did not change. Expected data is listed column by column, and
 * subscripts passed to at() count from 1, while cellAt, fieldAt and setFieldAt count from 0.
 */
#include "Helpers.hpp"

#include "refhost/ops/Internal.hpp"

#include <cmath>

using namespace opstest;
using kalvex::ops::braceAssign;
using kalvex::ops::braceIndex;
using kalvex::ops::endValue;
using kalvex::ops::getField;
using kalvex::ops::parenAssign;
using kalvex::ops::parenAssignInPlace;
using kalvex::ops::parenDelete;
using kalvex::ops::parenIndex;
using kalvex::ops::setField;

namespace {

// The value of each element is its own linear index, so an expected result also reads as the list
// of positions picked. Several tests share it, which is why it is const.
const vxArray M = D({2, 3}, {1, 2, 3, 4, 5, 6});  // [1 3 5; 2 4 6]

TEST(Indexing, ResultShapes) {
    struct Case {
        const char* name;
        vxArray a;
        IndexList idx;
        vxArray expected;
    };
    vxArray r = row({10, 20, 30, 40});
    // A vector indexed by a vector keeps its own orientation, while a matrix or scalar source
    // takes the shape of the index. A mask acts as the list of its true positions. When there are
    // fewer subscripts than dimensions, the last one runs over the remaining dimensions folded
    // together: in a 2x2x2 array, (1, 4) is row 1 of the fourth column, which is offset 0 + 3 * 2
    // = 6 and so the value 7.
    std::vector<Case> cases = {
        {"row by column keeps the row", r, {at(col({2, 3}))}, row({20, 30})},
        {"column by row keeps the column", col({1, 2, 3}), {at({3, 1})}, col({3, 1})},
        {"a(:) is a column", M, {all()}, col({1, 2, 3, 4, 5, 6})},
        {"matrix by row gives a row", M, {at({6, 1})}, row({6, 1})},
        {"matrix by matrix gives the index shape", M, {at(D({2, 2}, {1, 2, 3, 4}))}, D({2, 2}, {1, 2, 3, 4})},
        {"scalar by column gives a column", num(7), {at(col({1, 1}))}, col({7, 7})},
        {"logical mask on a matrix gives a column", M, {at(binary(BinaryOp::Gt, M, num(3)))}, col({4, 5, 6})},
        {"logical mask on a row gives a row", r, {at(logicals({1, 4}, {1, 0, 0, 1}))}, row({10, 40})},
        {"subscripts", M, {at(2), at({1, 3})}, row({2, 6})},
        {"row and colon", M, {at(1), all()}, row({1, 3, 5})},
        {"fewer subscripts than dimensions", D({2, 2, 2}, {1, 2, 3, 4, 5, 6, 7, 8}), {at(1), at(4)}, num(7)},
        {"N-D slice", D({2, 2, 2}, {1, 2, 3, 4, 5, 6, 7, 8}), {all(), all(), at(2)}, D({2, 2}, {5, 6, 7, 8})},
        {"singleton slice keeps its dimensions", D({2, 2, 2}, {1, 2, 3, 4, 5, 6, 7, 8}), {all(), at(1), all()}, D({2, 1, 2}, {1, 2, 5, 6})},
        {"empty index on a row", r, {at(empty())}, D({1, 0}, {})},
        {"char", text("hello"), {at({5, 1})}, text("oh")},
        {"cell gives a cell", cellOf({1, 3}, {num(1), text("a"), vxArray()}), {at({2, 3})}, cellOf({1, 2}, {text("a"), vxArray()})},
    };
    for (const Case& c : cases) {
        // Identifies the table row when the shared comparison fails.
        SCOPED_TRACE(c.name);
        EXPECT_SAME(parenIndex(c.a, c.idx), c.expected);
    }
}

TEST(Indexing, OutOfRangeAndBadIndexes) {
    // The message must give both the index asked for, 5, and the number of elements, 4.
    std::string msg = errorText([] { parenIndex(row({1, 2, 3, 4}), {at(5)}); });
    EXPECT_NE(msg.find("5"), std::string::npos) << msg;
    EXPECT_NE(msg.find("4"), std::string::npos) << msg;
    // With several subscripts the message has to tell which one is wrong and the size it was
    // checked against.
    msg = errorText([] { parenIndex(M, {at(1), at(4)}); });
    EXPECT_NE(msg.find("position 2"), std::string::npos) << msg;
    EXPECT_NE(msg.find("2x3"), std::string::npos) << msg;
    EXPECT_EQ(errorId([] { parenIndex(M, {at(0)}); }), "KALVEX:ops:BadIndex");
    EXPECT_EQ(errorId([] { parenIndex(M, {at(1.5)}); }), "KALVEX:ops:BadIndex");
    // The mask is longer than the 6 elements of M, and its one true entry asks for element 8.
    EXPECT_EQ(errorId([] { parenIndex(M, {at(logicals({1, 8}, {0, 0, 0, 0, 0, 0, 0, 1}))}); }), "KALVEX:ops:IndexOutOfRange");
}

TEST(Indexing, EndValue) {
    // The second argument of endValue is the position of the subscript, counted from 0, and the
    // third is how many subscripts there are.
    vxArray a = D({2, 3, 4}, std::vector<double>(24, 0));
    EXPECT_EQ(endValue(a, 0, 1), 24u);
    EXPECT_EQ(endValue(a, 0, 2), 2u);
    // The last of two subscripts covers the folded dimensions, 3 * 4 = 12.
    EXPECT_EQ(endValue(a, 1, 2), 12u);
    EXPECT_EQ(endValue(a, 2, 4), 4u);
    // A subscript beyond the last dimension sees an extent of 1.
    EXPECT_EQ(endValue(a, 3, 4), 1u);
}

TEST(Assignment, GrowthAndFill) {
    struct Case {
        const char* name;
        vxArray a;
        IndexList idx;
        vxArray rhs, expected;
    };
    // The gap left by growing a string array is a missing value, which is not the same as an empty
    // string.
    vxArray missing2 = vxArray::stringArray({1, 3});
    missing2.mut().mutStrings() = {u"a", std::nullopt, u"c"};
    // Growth fills gaps with the default of the class, and old elements keep their subscripts
    // rather than their offsets: [1 2] grown by (2, 3) = 7 is stored as 1, 0, 2, 0, 0, 7. A colon
    // over an undefined target takes its extent from the value, so (:, 2) = [1 2] makes two rows
    // and a zero first column.
    std::vector<Case> cases = {
        {"undefined grows a row", vxArray(), {at(3)}, num(5), row({0, 0, 5})},
        {"[] takes the class of the value", empty(), {at(2)}, scalarOf<std::int8_t>(vxINT8_CLASS, 4), typed<std::int8_t>(vxINT8_CLASS, {1, 2}, {0, 4})},
        {"column grows down", col({1, 2}), {at(4)}, num(9), col({1, 2, 0, 9})},
        {"subscripts grow both dimensions", row({1, 2}), {at(2), at(3)}, num(7), D({2, 3}, {1, 0, 2, 0, 0, 7})},
        {"char fills with char(0)", text("ab"), {at(4)}, text("d"), typed<std::uint16_t>(vxCHAR_CLASS, {1, 4}, {'a', 'b', 0, 'd'})},
        {"logical fills with false", logicals({1, 1}, {1}), {at(3)}, vxArray::logicalScalar(true), logicals({1, 3}, {1, 0, 1})},
        {"cell fills with absent elements", vxArray(), {at(3)}, cellOf({1, 1}, {num(1)}), cellOf({1, 3}, {vxArray(), vxArray(), num(1)})},
        {"string fills with missing", vxArray::stringScalar(u"a"), {at(3)}, vxArray::stringScalar(u"c"), missing2},
        {"scalar expansion", M, {all(), at(2)}, num(0), D({2, 3}, {1, 2, 0, 0, 5, 6})},
        {"colon over undefined takes the value size", vxArray(), {all(), at(1)}, col({1, 2, 3}), col({1, 2, 3})},
        {"N-D slice into undefined", vxArray(), {all(), all(), at(2)}, D({2, 2}, {1, 2, 3, 4}), D({2, 2, 2}, {0, 0, 0, 0, 1, 2, 3, 4})},
        {"linear assignment of a column into a row", row({1, 2, 3}), {at({1, 2})}, col({8, 9}), row({8, 9, 3})},
        {"double target takes the integer class", row({1, 2}), {at(2)}, scalarOf<std::uint8_t>(vxUINT8_CLASS, 9), typed<std::uint8_t>(vxUINT8_CLASS, {1, 2}, {1, 9})},
        {"integer target keeps its class", typed<std::int8_t>(vxINT8_CLASS, {1, 2}, {1, 2}), {at(1)}, num(1000), typed<std::int8_t>(vxINT8_CLASS, {1, 2}, {127, 2})},
        {"char target converts numbers to char", text("abc"), {at(2)}, num(65), text("aAc")},
        {"double target with char gives double", row({1, 2}), {at(1)}, text("a"), row({97, 2})},
        {"logical target with double gives double", logicals({1, 2}, {1, 0}), {at(2)}, num(5), row({1, 5})},
        {"complex value makes the target complex", row({1, 2}), {at(2)}, vxArray::complexScalar(0, 1), cplx({1, 2}, {1, 0, 0, 1})},
        {"real value into complex target", cplx({1, 1}, {1, 1}), {at(2)}, num(3), cplx({1, 2}, {1, 1, 3, 0})},
        {"a third dimension grows", D({2, 2}, {1, 2, 3, 4}), {all(), all(), at(2)}, num(9), D({2, 2, 2}, {1, 2, 3, 4, 9, 9, 9, 9})},
        {"row of undefined with a colon", vxArray(), {at(2), all()}, row({1, 2, 3}), D({2, 3}, {0, 1, 0, 2, 0, 3})},
        {"colon over undefined takes a row value as a column", vxArray(), {all(), at(2)}, row({1, 2}), D({2, 2}, {0, 0, 1, 2})},
        {"logical mask", row({1, 5, 2, 7}), {at(logicals({1, 4}, {0, 1, 0, 1}))}, num(0), row({1, 0, 2, 0})},
        {"fewer subscripts than dimensions", D({2, 2, 2}, {1, 2, 3, 4, 5, 6, 7, 8}), {at(2), at(4)}, num(0), D({2, 2, 2}, {1, 2, 3, 4, 5, 6, 7, 0})},
        {"single target stays single", typed<float>(vxSINGLE_CLASS, {1, 1}, {1}), {at(2)}, num(0.1), typed<float>(vxSINGLE_CLASS, {1, 2}, {1, 0.1f})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The class of the result depends on both sides. An int8 target keeps its class and
        // saturates 1000 to 127, and a char target turns 65 into A, but a double target becomes
        // uint8 for a uint8 value. Storing a char in a double target gives its code, 97 for a.
        EXPECT_SAME(parenAssign(c.a, c.idx, c.rhs), c.expected);
    }
}

TEST(Assignment, SliceShapesAndErrors) {
    // x(:,1,:) = 2x2: the value differs from the 2x1x2 selection only by a singleton dimension.
    vxArray x = D({2, 3, 2}, std::vector<double>(12, 0));
    vxArray r = parenAssign(x, {all(), at(1), all()}, D({2, 2}, {1, 2, 3, 4}));
    // A page holds 2 * 3 = 6 elements, so column 1 of page 2 starts at the seventh, where 3 and 4
    // must land.
    EXPECT_SAME(r, D({2, 3, 2}, {1, 2, 0, 0, 0, 0, 3, 4, 0, 0, 0, 0}));
    // The slice form a generated script uses for N-D arrays.
    vxArray y = vxArray::numeric(vxINT16_CLASS, {2, 2, 2});
    // Two calls fill one page each, so the second must leave the first page as it was.
    y = parenAssign(y, {all(), all(), at(1)}, typed<std::int16_t>(vxINT16_CLASS, {2, 2}, {1, 2, 3, 4}));
    y = parenAssign(y, {all(), all(), at(2)}, typed<std::int16_t>(vxINT16_CLASS, {2, 2}, {5, 6, 7, 8}));
    EXPECT_SAME(y, typed<std::int16_t>(vxINT16_CLASS, {2, 2, 2}, {1, 2, 3, 4, 5, 6, 7, 8}));

    // The selection is 1x3 and the value 1x2; the message must show both.
    std::string msg = errorText([&] { parenAssign(M, {at(1), all()}, row({1, 2})); });
    EXPECT_NE(msg.find("1x3"), std::string::npos) << msg;
    EXPECT_NE(msg.find("1x2"), std::string::npos) << msg;
    EXPECT_EQ(errorId([&] { parenAssign(M, {all(), at(1)}, row({1, 2})); }), "");  // 2x1 selection takes a 1x2 value
    // Element 7 of a 2x3 matrix could mean a new row or a new column, so linear growth is refused.
    // A vector has one direction to grow in and does not have this problem.
    EXPECT_EQ(errorId([&] { parenAssign(M, {at(7)}, num(1)); }), "KALVEX:ops:AmbiguousGrowth");
    EXPECT_EQ(errorId([&] { parenAssign(M, {at({1, 2})}, row({1, 2, 3})); }), "KALVEX:ops:AssignSize");
    // Parentheses do not mix cells with other classes, in either direction. Putting a plain value
    // into a cell is the work of braceAssign.
    EXPECT_EQ(errorId([&] { parenAssign(M, {at(1)}, cellOf({1, 1}, {num(1)})); }), "KALVEX:ops:AssignClass");
    EXPECT_EQ(errorId([&] { parenAssign(cellOf({1, 1}, {num(1)}), {at(1)}, num(2)); }), "KALVEX:ops:AssignClass");
}

TEST(Assignment, InPlaceDoesNotCopyAnUnsharedArray) {
    vxArray x = vxArray::numeric(vxDOUBLE_CLASS, {1000, 1000});
    // A full copy is 8,000,000 bytes, so copying on each of the 1000 assignments below would be
    // very slow.
    const void* before = x.data().bytes.data();
    // Writes k on the diagonal, all within the existing size, so there is no reason to move the
    // data.
    for (int k = 1; k <= 1000; ++k) parenAssignInPlace(x, {at(k), at(k)}, num(k));
    EXPECT_EQ(x.data().bytes.data(), before);
    // x(1000, 1000) is the last element, at offset 999 + 999 * 1000 = 999999.
    EXPECT_EQ(x.elements<double>()[999 + 999 * 1000], 1000.0);
    // A shared array is copied, and an error leaves the target as it was.
    vxArray shared = x;
    // The loop left 1 in the first element. The write must go to a separate copy, so shared still
    // shows 1 afterwards.
    parenAssignInPlace(x, {at(1)}, num(-1));
    EXPECT_EQ(shared.elements<double>()[0], 1.0);
    vxArray keep = x;
    // Two positions cannot take three values. The size check has to come before x is touched.
    EXPECT_NE(errorId([&] { parenAssignInPlace(x, {at({1, 2})}, row({1, 2, 3})); }), "");
    EXPECT_TRUE(x.d == keep.d);
    // The value may be the target itself.
    vxArray r = row({1, 2, 3});
    // Writing straight from the array being changed would go wrong: after x(3) = 1, the last step
    // would read that 1 for x(1) and give [1 2 1]. The value must be held unchanged until the end.
    parenAssignInPlace(r, {at({3, 2, 1})}, r);  // x([3 2 1]) = x reverses x
    EXPECT_SAME(r, row({3, 2, 1}));
    vxArray one = num(4);
    // Here the target also grows while it serves as the value, so the 4 must still be readable
    // after the resize.
    parenAssignInPlace(one, {at(2)}, one);
    EXPECT_SAME(one, row({4, 4}));
    vxArray same = num(4);
    parenAssignInPlace(same, {at(1)}, same);
    EXPECT_SAME(same, num(4));
}

TEST(Assignment, GrowingAtTheEndKeepsEveryElementAndCopies) {
    // Appending to a row, a column and along the last dimension of an N-D array grows where
    // the data is; growth that moves elements takes the general path. Each must equal the
    // result the host gives, and a copy made before the growth must not change.
    vxArray r = row({1, 2});
    // Taken before the growth, so it would show a resize done on storage that both arrays use.
    vxArray before = r;
    // Element 3 is skipped and must be set to 0, as room added at the end has no value of its own.
    parenAssignInPlace(r, {at(4)}, num(4));
    EXPECT_SAME(r, row({1, 2, 0, 4}));
    EXPECT_SAME(before, row({1, 2}));
    vxArray c = col({1, 2});
    // Two subscripts are used on a column here, and the result must match what a linear append
    // gives.
    parenAssignInPlace(c, {at(3), at(1)}, num(3));
    EXPECT_SAME(c, col({1, 2, 3}));
    vxArray m = D({2, 2}, {1, 2, 3, 4});
    // A new last column follows the old data, so 1 to 4 stay at their offsets and 5 and 6 come
    // after them.
    parenAssignInPlace(m, {Index::all(), at(3)}, col({5, 6}));
    EXPECT_SAME(m, D({2, 3}, {1, 2, 3, 4, 5, 6}));
    parenAssignInPlace(m, {at(3), at(1)}, num(9));  // a new row moves the elements
    // With three rows the columns start at offsets 0, 3 and 6, so the 3 moves from offset 2 to 3.
    // The new places in columns 2 and 3 are zero.
    EXPECT_SAME(m, D({3, 3}, {1, 2, 9, 3, 4, 0, 5, 6, 0}));
    vxArray nd = D({1, 2}, {1, 2});
    // The array gains a second page of two elements, 3 and a zero fill.
    parenAssignInPlace(nd, {at(1), at(1), at(2)}, num(3));
    EXPECT_SAME(nd, D({1, 2, 2}, {1, 2, 3, 0}));
    vxArray cells = vxArray::cell({1, 1});
    cells.setCell(0, num(1));
    // Appends 499 times, one element at a time, to a cell that starts with one element.
    for (int k = 2; k <= 500; ++k) kalvex::ops::braceAssignInPlace(cells, {at(k)}, num(k));
    // Stops the test if growth failed, because the next line reads the last element.
    ASSERT_EQ(cells.numel(), 500u);
    EXPECT_SAME(cells.cellAt(499), num(500));
    vxArray strings = vxArray::stringScalar(u"a");
    parenAssignInPlace(strings, {at(3)}, vxArray::stringScalar(u"c"));
    ASSERT_EQ(strings.numel(), 3u);
    EXPECT_FALSE(strings.data().strings()[1].has_value());  // the gap is missing
}

TEST(Assignment, Sparse) {
    using kalvex::ops::detail::fullToSparse;
    // x = sparse(2,2); x(1,1) = complex(1,2); x(2,2) = complex(3);
    vxArray x = vxArray::sparseMatrix(vxDOUBLE_CLASS, 2, 2, 0);
    // The target starts as a real double matrix, so the first complex value has to make it complex
    // while it stays sparse.
    x = parenAssign(x, {at(1), at(1)}, vxArray::complexScalar(1, 2));
    x = parenAssign(x, {at(2), at(2)}, vxArray::complexScalar(3, 0));
    EXPECT_SAME(x, fullToSparse(cplx({2, 2}, {1, 2, 0, 0, 0, 0, 3, 0})));
    // x = logical(sparse(3,3)); x(1,1) = true; x(3,2) = true;
    vxArray l = vxArray::sparseMatrix(vxLOGICAL_CLASS, 3, 3, 0);
    l = parenAssign(l, {at(1), at(1)}, vxArray::logicalScalar(true));
    // Row 3, column 2 of a 3x3 matrix is offset 2 + 1 * 3 = 5 in the full data below.
    l = parenAssign(l, {at(3), at(2)}, vxArray::logicalScalar(true));
    EXPECT_SAME(l, fullToSparse(logicals({3, 3}, {1, 0, 0, 0, 0, 1, 0, 0, 0})));
    // Assigning 0 removes a stored element.
    vxArray s = fullToSparse(D({2, 2}, {1, 0, 0, 4}));
    // Linear index 4 is row 2, column 2 of this 2x2 matrix.
    EXPECT_SAME(parenAssign(s, {at(4)}, num(0)), fullToSparse(D({2, 2}, {1, 0, 0, 0})));
    // A huge sparse array takes single assignments without becoming full.
    vxArray h = vxArray::sparseMatrix(vxDOUBLE_CLASS, 100000, 100000, 0);
    h = parenAssign(h, {at(99999), at(5)}, num(2));
    EXPECT_EQ(h.data().jc().back(), 1u);
    // Reading one element of a sparse array gives a sparse 1x1 result, and so does reading a
    // position that was never set.
    EXPECT_SAME(parenIndex(h, {at(99999), at(5)}), kalvex::ops::toSparse(num(2)));
    EXPECT_SAME(parenIndex(h, {at(1), at(5)}), vxArray::sparseMatrix(vxDOUBLE_CLASS, 1, 1, 0));
}

TEST(Assignment, StructArrays) {
    // s = struct; s(1).a = 1; s(2).a = 3 — the element is read, changed and put back.
    vxArray s = vxArray::structArray({1, 1}, {});
    // s has no fields yet, so the element read from it gets its first field here, and putting it
    // back must add that field to s.
    vxArray e1 = setField(parenIndex(s, {at(1)}), "a", num(1));
    s = parenAssign(s, {at(1)}, e1);
    // There is no s(2) to read yet, so the second element starts from undefined, which setField
    // turns into a struct.
    vxArray e2 = setField(vxArray(), "a", num(3));
    s = parenAssign(s, {at(2)}, e2);
    vxArray expected = vxArray::structArray({1, 2}, {"a"});
    expected.setFieldAt(0, 0, num(1));
    expected.setFieldAt(1, 0, num(3));
    EXPECT_SAME(s, expected);
    // A value with another field adds it to every element, absent where not given.
    s = parenAssign(s, {at(3)}, structOf({"b"}, {num(9)}));
    // The checks below use field 1, so the test ends here if the field was not added.
    ASSERT_EQ(s.fieldCount(), 2);
    // A new field goes after the existing ones, which keeps the field indexes already in use
    // valid.
    EXPECT_EQ(s.data().fields(), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(s.fieldAt(0, 1).isNull());
    EXPECT_TRUE(s.fieldAt(2, 0).isNull());
    EXPECT_SAME(s.fieldAt(2, 1), num(9));
    // s(3) = struct grows a field-less struct array
    vxArray t = parenAssign(vxArray::structArray({1, 1}, {}), {at(3)}, vxArray::structArray({1, 1}, {}));
    EXPECT_SAME(t, vxArray::structArray({1, 3}, {}));
    // struct into [] makes a struct array
    EXPECT_SAME(parenAssign(empty(), {at(2), at(1)}, structOf({"a"}, {num(1)})), [] {
        vxArray r = vxArray::structArray({2, 1}, {"a"});
        r.setFieldAt(1, 0, num(1));
        return r;
    }());
}

TEST(Deletion, Cases) {
    EXPECT_SAME(parenDelete(row({1, 2, 3, 4}), {at({2, 4})}), row({1, 3}));
    EXPECT_SAME(parenDelete(col({1, 2, 3}), {at(1)}), col({2, 3}));
    EXPECT_SAME(parenDelete(M, {all(), at(2)}), D({2, 2}, {1, 2, 5, 6}));
    // Removing one element by linear index leaves a matrix without a rectangular shape, so the
    // rest comes back as a row.
    EXPECT_SAME(parenDelete(M, {at(1)}), row({2, 3, 4, 5, 6}));
    // Deleting everything with a colon gives 0x0, not a 1x0 row.
    EXPECT_SAME(parenDelete(M, {all()}), empty());
    EXPECT_SAME(parenDelete(cellOf({1, 3}, {num(1), num(2), num(3)}), {at(2)}), cellOf({1, 2}, {num(1), num(3)}));
    // Two scalar subscripts would leave a hole in the matrix. With subscripts, the deletions here
    // that succeed take whole columns.
    EXPECT_EQ(errorId([] { parenDelete(M, {at(1), at(1)}); }), "KALVEX:ops:NullAssignment");
    // x(2) = [] through assignment deletes too.
    EXPECT_SAME(parenAssign(row({1, 2, 3}), {at(2)}, empty()), row({1, 3}));
}

TEST(CellsAndFields, BracesAndDots) {
    vxArray c = cellOf({1, 2}, {num(1), vxArray()});
    // Braces give a list of contents, one array for each element selected, instead of a cell.
    std::vector<vxArray> got = braceIndex(c, {all()});
    ASSERT_EQ(got.size(), 2u);
    // An absent element reads as the 0x0 double when taken out with braces.
    EXPECT_SAME(got[1], empty());
    // c{3} = 'x' grows with absent elements; on undefined, a cell is created.
    EXPECT_SAME(braceAssign(c, {at(4)}, text("x")), cellOf({1, 4}, {num(1), vxArray(), vxArray(), text("x")}));
    // Growing to 2x2 puts the value at (2, 2), the last in column order, and leaves the other
    // three absent.
    EXPECT_SAME(braceAssign(vxArray(), {at(2), at(2)}, num(5)), cellOf({2, 2}, {vxArray(), vxArray(), vxArray(), num(5)}));
    // c{1} = c{1} nests a cell, not its contents
    EXPECT_SAME(braceAssign(c, {at(1)}, cellOf({1, 1}, {num(7)})), cellOf({1, 2}, {cellOf({1, 1}, {num(7)}), vxArray()}));
    EXPECT_EQ(errorId([] { braceIndex(num(1), {at(1)}); }), "KALVEX:ops:BraceIndex");
    // Two elements are selected for one value, and braces do not spread it over both.
    EXPECT_EQ(errorId([&] { braceAssign(c, {at({1, 2})}, num(1)); }), "KALVEX:ops:BraceAssignCount");

    // Setting a field on an undefined array creates a 1x1 struct; a 0x0 double is accepted in the
    // same way further down.
    vxArray s = setField(vxArray(), "a", num(1));
    EXPECT_SAME(s, structOf({"a"}, {num(1)}));
    s = setField(s, "b", text("x"));
    // getField returns a list, so the single value of a 1x1 struct is its first entry.
    EXPECT_SAME(getField(s, "b")[0], text("x"));
    EXPECT_SAME(setField(empty(), "a", num(2)), structOf({"a"}, {num(2)}));
    EXPECT_EQ(errorId([&] { getField(s, "zz"); }), "KALVEX:ops:UnknownField");
    // A 1x2 struct array has two places for the value, so one of its elements must be chosen
    // first.
    EXPECT_EQ(errorId([&] { setField(vxArray::structArray({1, 2}, {"a"}), "a", num(1)); }), "KALVEX:ops:ScalarStructRequired");
    EXPECT_EQ(errorId([&] { getField(num(1), "a"); }), "KALVEX:ops:DotIndex");
}

}  // namespace

namespace {

// Makes one instance with a single property v. The handle flag separates objects that share their
// state from value objects, which must act as copies.
std::shared_ptr<kalvex::ObjectInstance> object(const char* cls, double value, bool handle) {
    auto o = std::make_shared<kalvex::ObjectInstance>();
    o->className = cls;
    o->properties = {{"v", vxArray::scalar(value)}};
    o->isHandle = handle;
    return o;
}

TEST(Indexing, ObjectArraysAndFunctionHandles) {
    vxArray objs = vxArray::objectArray("Point", {1, 2});
    // One instance is supplied for each element of the 1x2 array.
    objs.mut().mutObjects() = {object("Point", 1, false), object("Point", 2, false)};
    vxArray second = parenIndex(objs, {at(2)});
    ASSERT_EQ(second.numel(), 1u);
    EXPECT_EQ(second.className(), "Point");
    EXPECT_SAME(getField(second, "v")[0], num(2));
    // Setting a property of a value object leaves the array it came from unchanged.
    vxArray changed = setField(second, "v", num(5));
    EXPECT_SAME(getField(changed, "v")[0], num(5));
    EXPECT_SAME(getField(parenIndex(objs, {at(2)}), "v")[0], num(2));
    // Growth and class checks of object arrays.
    vxArray grown = parenAssign(objs, {at(3)}, changed);
    EXPECT_EQ(grown.dims(), (std::vector<vxSize>{1, 3}));
    vxArray other = vxArray::objectArray("Other", {1, 1});
    other.mut().mutObjects() = {object("Other", 0, false)};
    // Both sides are object arrays, but their class names differ, and that is enough to refuse the
    // assignment.
    EXPECT_EQ(errorId([&] { parenAssign(objs, {at(1)}, other); }), "KALVEX:ops:AssignClass");

    vxArray f = vxArray::functionHandle("@sin");
    // A function handle behaves as a 1x1 value: index 1 returns the handle itself and index 2 is
    // out of range.
    EXPECT_SAME(parenIndex(f, {at(1)}), f);
    EXPECT_EQ(errorId([&] { parenIndex(f, {at(2)}); }), "KALVEX:ops:IndexOutOfRange");
    EXPECT_SAME(parenAssign(vxArray(), {at(1)}, f), f);
    // Handles cannot form arrays, so growth is refused. Assigning to element 1 of undefined, or
    // joining a single handle, makes no array and is allowed.
    EXPECT_EQ(errorId([&] { parenAssign(f, {at(2)}, f); }), "KALVEX:ops:HandleArray");
    EXPECT_SAME(kalvex::ops::horzcat({f}), f);
}

}  // namespace
