// zeros, ones, true, false, cell, struct, reshape, complex, sparse, full, repmat and the constants.
#include "Helpers.hpp"

#include <cmath>
#include <limits>

using namespace bt;

// Calls the host's array-building functions by name and compares the results with arrays built
// directly in C++. Expected matrices are listed column by column, so {1, 3, 2, 4} as 2x2 has the
// rows 1 2 and 3 4. Most tests pair accepted forms with the identifiers of rejected ones, and
// several look into the storage itself, because absent cells, sparse indices, the sign of zero and
// complex zeros are easily lost on the way.
TEST(Construction, ZerosOnesSizesAndClasses) {
    struct Case {
        const char* what;
        std::string fn;
        std::vector<vxArray> args;
        vxArray expected;
    };
    // One size n means n by n, a vector gives all sizes at once, and a class name may follow the
    // sizes. Negative sizes count as 0, and trailing sizes of 1 beyond the second are dropped, so
    // 2, 2, 1 gives 2x2.
    std::vector<Case> cases = {
        {"no size", "zeros", {}, num(0)},
        {"square", "zeros", {num(2)}, mat({2, 2}, {0, 0, 0, 0})},
        {"separate sizes", "ones", {num(1), num(3)}, row({1, 1, 1})},
        {"size vector", "ones", {row({2, 1})}, col({1, 1})},
        {"0x3 int16", "zeros", {num(0), num(3), str("int16")}, vxArray::numeric(vxINT16_CLASS, {0, 3})},
        {"trailing singleton dropped", "zeros", {num(2), num(2), num(1)}, mat({2, 2}, {0, 0, 0, 0})},
        {"N-D", "zeros", {row({1, 1, 2})}, mat({1, 1, 2}, {0, 0})},
        {"negative size is 0", "zeros", {num(-1), num(2)}, mat({0, 2}, {})},
        {"empty size vector", "zeros", {empty()}, empty()},
        {"uint8 ones", "ones", {num(1), num(2), str("uint8")}, typed<std::uint8_t>(vxUINT8_CLASS, {1, 2}, {1, 1})},
        {"logical class", "ones", {num(1), str("logical")}, vxArray::logicalScalar(true)},
        {"like complex single", "zeros", {num(1), str("like"), [] {
             // The prototype is complex with a zero imaginary part; the result must take over both
             // its class and its complexity, not just its class.
             vxArray s = vxArray::numeric(vxSINGLE_CLASS, {1, 1}, true);
             return s;
         }()}, vxArray::numeric(vxSINGLE_CLASS, {1, 1}, true)},
        {"false", "false", {num(2), num(1)}, lg({2, 1}, {0, 0})},
        {"true", "true", {}, vxArray::logicalScalar(true)},
        {"true sized", "true", {row({1, 2})}, lg({1, 2}, {1, 1})},
        {"eye", "eye", {num(2), num(3)}, mat({2, 3}, {1, 0, 0, 1, 0, 0})},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_SAME(call(c.fn, c.args), c.expected);
    }
    EXPECT_EQ(errorId("zeros", {num(1.5)}), "KALVEX:zeros:NonIntegerSize");
    EXPECT_EQ(errorId("zeros", {num(2), str("cell")}), "KALVEX:zeros:InvalidClass");
    // The class name must come after the sizes; in front it is read as a size and rejected.
    EXPECT_EQ(errorId("ones", {str("int8"), num(2)}), "KALVEX:ones:InvalidSize");
}

TEST(Construction, CellElementsAreAbsent) {
    vxArray c = call("cell", {num(2), num(3)});
    ASSERT_EQ(c.classID(), vxCELL_CLASS);
    EXPECT_EQ(c.dims(), (std::vector<vxSize>{2, 3}));
    // Fresh cell elements are null arrays, which differ from elements that hold an empty 0x0
    // matrix.
    for (vxSize k = 0; k < c.numel(); ++k) EXPECT_TRUE(c.cellAt(k).isNull()) << k;
    EXPECT_SAME(call("cell", {num(2)}), vxArray::cell({2, 2}));
    EXPECT_SAME(call("cell", {row({2, 1, 2})}), vxArray::cell({2, 1, 2}));
    EXPECT_SAME(call("cell", {num(0)}), vxArray::cell({0, 0}));
    EXPECT_SAME(call("cell", {num(1), num(3)}), vxArray::cell({1, 3}));
    EXPECT_EQ(errorId("cell", {str("a")}), "KALVEX:cell:InvalidSize");
}

TEST(Construction, StructForms) {
    // struct(): 1x1 without fields.
    EXPECT_SAME(call("struct"), vxArray::structArray({1, 1}, {}));
    // struct([]): 0x0 without fields.
    EXPECT_SAME(call("struct", {empty()}), vxArray::structArray({0, 0}, {}));
    // {} values give a 0x0 struct array that has the fields.
    EXPECT_SAME(call("struct", {str("a"), vxArray::cell({0, 0}), str("b"), vxArray::cell({0, 0})}),
                vxArray::structArray({0, 0}, {"a", "b"}));
    // Plain values: a 1x1 struct in argument order.
    {
        vxArray s = call("struct", {str("b"), num(1), str("a"), str("x")});
        vxArray e = vxArray::structArray({1, 1}, {"b", "a"});
        // The arguments are element, field, value: (0, 1) is field "a" of the only element, as "b"
        // was named first and holds position 0.
        e.setFieldAt(0, 0, num(1));
        e.setFieldAt(0, 1, str("x"));
        EXPECT_SAME(s, e);
    }
    // A cell value makes a struct array of its size; 1x1 cells and plain values are repeated.
    {
        // The 1x2 cell for a sets the size. The 1x1 cell for b and the plain 7 for c are then
        // repeated in both elements.
        vxArray s = call("struct", {str("a"), cellOf({1, 2}, {num(1), num(2)}), str("b"), cellOf({1, 1}, {str("q")}),
                                    str("c"), num(7)});
        vxArray e = vxArray::structArray({1, 2}, {"a", "b", "c"});
        e.setFieldAt(0, 0, num(1));
        e.setFieldAt(1, 0, num(2));
        e.setFieldAt(0, 1, str("q"));
        e.setFieldAt(1, 1, str("q"));
        e.setFieldAt(0, 2, num(7));
        e.setFieldAt(1, 2, num(7));
        EXPECT_SAME(s, e);
    }
    // {{1, 2}}: a 1x1 struct whose value is the inner cell.
    {
        // Only the outer cell is taken as a list of values, so a cell can be stored in a field by
        // wrapping it once more.
        vxArray inner = cellOf({1, 2}, {num(1), num(2)});
        vxArray s = call("struct", {str("a"), cellOf({1, 1}, {inner})});
        vxArray e = vxArray::structArray({1, 1}, {"a"});
        e.setFieldAt(0, 0, inner);
        EXPECT_SAME(s, e);
    }
    // An absent element of a cell value stays absent.
    {
        vxArray s = call("struct", {str("a"), vxArray::cell({2, 1})});
        // No field is set in the expected array, so both elements must have the field a without a
        // value.
        EXPECT_SAME(s, vxArray::structArray({2, 1}, {"a"}));
    }
    // A struct argument is returned as it is.
    {
        vxArray e = vxArray::structArray({1, 2}, {"z"});
        EXPECT_SAME(call("struct", {e}), e);
    }
    EXPECT_EQ(errorId("struct", {str("a")}), "KALVEX:struct:InvalidInput");
    EXPECT_EQ(errorId("struct", {str("a"), num(1), str("b")}), "KALVEX:struct:FieldValuePairs");
    EXPECT_EQ(errorId("struct", {str("1a"), num(1)}), "KALVEX:struct:InvalidFieldName");
    EXPECT_EQ(errorId("struct", {str("a"), num(1), str("a"), num(2)}), "KALVEX:struct:DuplicateFieldName");
    // Sizes 1x2 and 1x3 clash because neither is 1x1; only a 1x1 cell would be repeated to fit.
    EXPECT_EQ(errorId("struct", {str("a"), vxArray::cell({1, 2}), str("b"), vxArray::cell({1, 3})}),
              "KALVEX:struct:DimensionMismatch");
    EXPECT_EQ(errorId("struct", {num(3), num(1)}), "KALVEX:struct:InvalidFieldName");
}

TEST(Construction, Reshape) {
    vxArray v = row({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24});
    vxArray r = call("reshape", {v, row({2, 3, 4})});
    EXPECT_EQ(r.dims(), (std::vector<vxSize>{2, 3, 4}));
    // Reshaping changes the dimensions alone, so the bytes must be identical and in the same
    // order.
    EXPECT_EQ(r.data().bytes, v.data().bytes);
    // The empty argument stands for the size to be worked out: 24 elements over 4 rows give 6
    // columns. With 5 rows, below, 24 does not divide evenly and the call fails.
    EXPECT_EQ(call("reshape", {v, num(4), empty()}).dims(), (std::vector<vxSize>{4, 6}));
    EXPECT_EQ(call("reshape", {v, num(2), num(12), num(1)}).dims(), (std::vector<vxSize>{2, 12}));
    // Containers keep their elements, absent ones included.
    vxArray c = cellOf({1, 4}, {num(1), vxArray(), str("x"), vxArray()});
    vxArray rc = call("reshape", {c, num(2), num(2)});
    EXPECT_EQ(rc.dims(), (std::vector<vxSize>{2, 2}));
    EXPECT_TRUE(rc.cellAt(1).isNull());
    EXPECT_SAME(rc.cellAt(2), str("x"));
    // Sparse stays sparse.
    vxArray s = call("sparse", {row({0, 5, 0, 7})});
    // The stored row and column positions must be recomputed: 5 at linear position 1 moves to row
    // 1, column 0, and 7 at position 3 to row 1, column 1, counting from 0.
    vxArray rs = call("reshape", {s, num(2), num(2)});
    EXPECT_TRUE(rs.isSparse());
    EXPECT_SAME(call("full", {rs}), mat({2, 2}, {0, 5, 0, 7}));
    EXPECT_EQ(errorId("reshape", {v, num(5), empty()}), "KALVEX:reshape:NotDivisible");
    EXPECT_EQ(errorId("reshape", {v, num(5), num(5)}), "KALVEX:reshape:ElementCountMismatch");
    EXPECT_EQ(errorId("reshape", {v, empty(), empty()}), "KALVEX:reshape:MultiplePlaceholders");
    EXPECT_EQ(errorId("reshape", {v}), "KALVEX:reshape:NotEnoughInputs");
}

TEST(Construction, ComplexKeepsZeroImaginaryParts) {
    EXPECT_SAME(call("complex", {num(3)}), vxArray::complexScalar(3, 0));
    EXPECT_SAME(call("complex", {num(1), num(2)}), vxArray::complexScalar(1, 2));
    EXPECT_SAME(call("complex", {vxArray::complexScalar(1, 2)}), vxArray::complexScalar(1, 2));
    // -0 imaginary part survives.
    vxArray mz = call("complex", {num(1), num(-0.0)});
    // Real and imaginary parts alternate in storage, so element 1 is the imaginary part. signbit
    // is needed because -0.0 compares equal to 0.0.
    EXPECT_TRUE(std::signbit(mz.elements<double>()[1]));
    // A double part joins the other class; scalars expand.
    {
        vxArray r = call("complex", {typed<float>(vxSINGLE_CLASS, {1, 2}, {1, 2}), num(3)});
        vxArray e = vxArray::numeric(vxSINGLE_CLASS, {1, 2}, true);
        // The pairs are (1, 3) and (2, 3): the scalar imaginary part 3 is used for both elements,
        // and the double joins the single class.
        float v[] = {1, 3, 2, 3};
        std::memcpy(e.mut().bytes.data(), v, sizeof v);
        EXPECT_SAME(r, e);
    }
    // 64-bit integers keep every bit.
    {
        // 2^62 + 1 needs more than the 53 significant bits of a double, so a detour through double
        // would lose the final 1.
        std::int64_t big = (std::int64_t{1} << 62) + 1;
        vxArray r = call("complex", {typed<std::int64_t>(vxINT64_CLASS, {1, 1}, {big}),
                                     typed<std::int64_t>(vxINT64_CLASS, {1, 1}, {0})});
        vxArray e = vxArray::numeric(vxINT64_CLASS, {1, 1}, true);
        std::int64_t v[] = {big, 0};
        std::memcpy(e.mut().bytes.data(), v, sizeof v);
        EXPECT_SAME(r, e);
    }
    // A sparse argument gives a sparse complex result.
    {
        vxArray s = call("sparse", {mat({2, 2}, {0, 0, 0, 3})});
        vxArray c = call("complex", {s});
        EXPECT_TRUE(c.isSparse());
        EXPECT_TRUE(c.isComplex());
        // The last column offset equals the number of stored entries, here just the 3.
        EXPECT_EQ(c.data().jc().back(), 1u);
    }
    // Two different integer classes do not combine; only a double part may join another class.
    EXPECT_EQ(errorId("complex", {typed<std::int8_t>(vxINT8_CLASS, {1, 1}, {1}), typed<std::int16_t>(vxINT16_CLASS, {1, 1}, {1})}),
              "KALVEX:complex:ClassMismatch");
    EXPECT_EQ(errorId("complex", {str("a")}), "KALVEX:complex:NotNumeric");
    EXPECT_EQ(errorId("complex", {row({1, 2}), row({1, 2, 3})}), "KALVEX:complex:SizeMismatch");
}

TEST(Construction, SparseForms) {
    // sparse(A) drops zeros and keeps column order.
    vxArray s = call("sparse", {mat({3, 4}, {5, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 0})});
    ASSERT_TRUE(s.isSparse());
    // Entries of column k lie between jc[k] and jc[k + 1]. Column 0 holds the 5, column 1 nothing,
    // column 2 the 7 and column 3 nothing, which gives 0, 1, 1, 2, 2. Row numbers in ir count from
    // 0.
    EXPECT_EQ(s.data().jc(), (std::vector<vxIndex>{0, 1, 1, 2, 2}));
    EXPECT_EQ(s.data().ir()[0], 0u);
    EXPECT_EQ(s.data().ir()[1], 1u);
    EXPECT_SAME(call("full", {s}), mat({3, 4}, {5, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 0}));
    // sparse(m, n): all zero.
    vxArray z = call("sparse", {num(3), num(3)});
    // Two scalars are read as a size, not as a value with an index, so no entry is stored.
    EXPECT_SAME(z, vxArray::sparseMatrix(vxDOUBLE_CLASS, 3, 3, 0));
    EXPECT_SAME(call("sparse", {empty()}), vxArray::sparseMatrix(vxDOUBLE_CLASS, 0, 0, 0));
    // Triplets: duplicates summed, entries that sum to zero dropped, rows sorted in a column.
    vxArray t = call("sparse", {row({2, 1, 2, 1}), row({1, 1, 1, 3}), row({3, 4, 5, 0}), num(2), num(3)});
    // Position (2,1) collects 3 + 5 = 8 and (1,1) gets 4, while the 0 at (1,3) is not stored. Two
    // entries remain.
    EXPECT_SAME(call("full", {t}), mat({2, 3}, {4, 8, 0, 0, 0, 0}));
    EXPECT_EQ(storedCountOf(t), 2u);
    // Logical values give a sparse logical array; duplicates are or'ed.
    vxArray l = call("sparse", {row({1, 1, 3}), row({1, 1, 2}), lg({1, 3}, {1, 1, 1}), num(3), num(3)});
    EXPECT_EQ(l.classID(), vxLOGICAL_CLASS);
    EXPECT_TRUE(l.isSparse());
    // The two true values at (1,1) stay a single true instead of adding up to 2; (3,2) is position
    // 5 in column order, counting from 0.
    EXPECT_SAME(call("full", {l}), lg({3, 3}, {1, 0, 0, 0, 0, 1, 0, 0, 0}));
    // Scalar values expand; the size defaults to the largest indices.
    vxArray d = call("sparse", {row({1, 2}), row({2, 3}), num(9)});
    // The largest row index is 2 and the largest column index 3; the single 9 serves both
    // positions.
    EXPECT_EQ(d.dims(), (std::vector<vxSize>{2, 3}));
    // Complex full arrays stay complex.
    vxArray c = call("sparse", {vxArray::complexScalar(1, 2)});
    EXPECT_TRUE(c.isComplex() && c.isSparse());
    EXPECT_SAME(call("sparse", {lg({0, 0}, {})}), vxArray::sparseMatrix(vxLOGICAL_CLASS, 0, 0, 0));
    EXPECT_EQ(errorId("sparse", {typed<std::int8_t>(vxINT8_CLASS, {1, 1}, {1})}), "KALVEX:sparse:InvalidClass");
    // Row 3 exceeds the given 2 rows. Without an explicit size the matrix would have grown to fit,
    // as in the case of d above.
    EXPECT_EQ(errorId("sparse", {row({1, 3}), row({1, 1}), row({1, 1}), num(2), num(2)}), "KALVEX:sparse:IndexOutOfRange");
    EXPECT_EQ(errorId("sparse", {row({1, 2}), row({1, 1, 1}), row({1, 1})}), "KALVEX:sparse:LengthMismatch");
    // Indices passed to sparse count from 1, unlike the stored ones, so 0 is invalid.
    EXPECT_EQ(errorId("sparse", {row({0}), row({1}), row({1})}), "KALVEX:sparse:InvalidIndex");
}

TEST(Construction, RepmatAndNum2cell) {
    // The row 1 2 is laid out twice down and twice across, so each column repeats its value: 1 1,
    // 2 2, 1 1, 2 2.
    EXPECT_SAME(call("repmat", {row({1, 2}), num(2), num(2)}), mat({2, 4}, {1, 1, 2, 2, 1, 1, 2, 2}));
    EXPECT_SAME(call("repmat", {num(7), row({1, 3})}), row({7, 7, 7}));
    vxArray c = call("repmat", {cellOf({1, 1}, {str("a")}), num(1), num(2)});
    EXPECT_SAME(c, cellOf({1, 2}, {str("a"), str("a")}));
    EXPECT_SAME(call("num2cell", {row({1, 2})}), cellOf({1, 2}, {num(1), num(2)}));
}

TEST(Construction, Constants) {
    EXPECT_TRUE(std::isnan(scalarOf(call("NaN"))));
    EXPECT_EQ(call("NaN", {num(2), num(3)}).dims(), (std::vector<vxSize>{2, 3}));
    EXPECT_EQ(call("Inf", {num(1), str("single")}).classID(), vxSINGLE_CLASS);
    EXPECT_EQ(scalarOf(call("eps")), std::numeric_limits<double>::epsilon());
    // With an argument, eps gives the spacing of doubles at that value; at 1 this equals the plain
    // constant.
    EXPECT_EQ(scalarOf(call("eps", {num(1)})), std::numeric_limits<double>::epsilon());
    // This is 2^53, up to which doubles represent every whole number exactly.
    EXPECT_EQ(scalarOf(call("flintmax")), 9007199254740992.0);
    EXPECT_SAME(call("intmax", {str("int8")}), typed<std::int8_t>(vxINT8_CLASS, {1, 1}, {127}));
    EXPECT_SAME(call("intmin"), typed<std::int32_t>(vxINT32_CLASS, {1, 1}, {std::numeric_limits<std::int32_t>::min()}));
    EXPECT_SAME(call("intmax", {str("uint64")}),
                typed<std::uint64_t>(vxUINT64_CLASS, {1, 1}, {std::numeric_limits<std::uint64_t>::max()}));
    EXPECT_EQ(errorId("intmax", {str("double")}), "KALVEX:intmax:InvalidClass");
    EXPECT_SAME(call("linspace", {num(0), num(1), num(3)}), row({0, 0.5, 1}));
    // Without a count, linspace returns 100 points.
    EXPECT_EQ(call("linspace", {num(0), num(1)}).numel(), 100u);
}

TEST(Construction, ConcatenationRangesAndTimer) {
    EXPECT_SAME(call("horzcat", {row({1, 2}), num(3)}), row({1, 2, 3}));
    EXPECT_SAME(call("vertcat", {row({1, 2}), row({3, 4})}), mat({2, 2}, {1, 3, 2, 4}));
    // The first argument is the dimension to join along: along 3, two scalars give 1x1x2.
    // Dimensions count from 1, hence the error for 0 below.
    EXPECT_SAME(call("cat", {num(3), num(1), num(2)}), mat({1, 1, 2}, {1, 2}));
    EXPECT_SAME(call("horzcat", {str("ab"), str("c")}), str("abc"));
    EXPECT_SAME(call("colon", {num(1), num(3)}), row({1, 2, 3}));
    // With three arguments the middle one is the step: from 5 by -2 gives 5, 3, 1, and the end
    // value is included.
    EXPECT_SAME(call("colon", {num(5), num(-2), num(1)}), row({5, 3, 1}));
    EXPECT_EQ(errorId("cat", {num(0), num(1)}), "KALVEX:cat:InvalidDimension");
    // A plain double is refused as a timer; the value that tic returns has class uint64.
    EXPECT_EQ(errorId("toc", {num(1)}), "KALVEX:toc:InvalidTimer");
    vxArray id = call("tic");
    EXPECT_EQ(id.classID(), vxUINT64_CLASS);
    double t = scalarOf(call("toc", {id}));
    EXPECT_GE(t, 0);
    // The bound is generous so that a slow machine does not fail the test.
    EXPECT_LT(t, 60);
    // Called for no output, tic starts the timer that toc reads when it has no argument.
    callN("tic", {}, 0);
    EXPECT_GE(scalarOf(call("toc")), 0);
}

TEST(Construction, ErrorTextsNameTheFunction) {
    try {
        call("reshape", {row({1, 2, 3}), num(2), num(2)});
        // Reached only if reshape throws nothing; without it the test would pass although no error
        // was raised.
        ADD_FAILURE() << "no error";
    } catch (const HostUserError& e) {
        EXPECT_EQ(e.identifier(), "KALVEX:reshape:ElementCountMismatch");
        // The text gives both sides of the mismatch: 3 elements are available, while 2x2 would
        // need 4.
        EXPECT_EQ(e.text(), "reshape: the number of elements must not change: 3 elements into 2x2.");
    }
}
