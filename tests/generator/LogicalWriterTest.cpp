// Logical arrays, full and sparse.
#include "GeneratorTestSupport.hpp"

using namespace gentest;

namespace {

using Cut = SaveVarsTypeForVarStream::CutoffSizeStruct;

// Limits under which an N-D array is written as a preallocation followed by one assignment for
// each page, instead of a single reshape.
Cut sliceFormat() {
    Cut c = defaultCutoffs();
    c.sliceDim1 = 0;
    c.sliceDim2 = 1;
    return c;
}

}  // namespace

// Values are given in column order but written by rows: the second page of the slices case is
// stored as 1 1 0 0 and comes out as [1 0; 1 0]. For sparse arrays each stored entry gets its own
// assignment with 1-based subscripts, in column order, and a stored zero is written as false.
TEST(LogicalWriter, WorkedExamples) {
    // A case that leaves out cut gets the default limits; only the slices case sets its own.
    struct Case { const char* what; vxArray value; std::string expected; Cut cut = defaultCutoffs(); };
    const Case cases[] = {
        {"scalar true", vxArray::logicalScalar(true), "x = true;\n"},
        {"scalar false", vxArray::logicalScalar(false), "x = false;\n"},
        {"row", logicals({1, 3}, {1, 0, 1}), "x = logical([1 0 1]);\n"},
        {"column", logicals({3, 1}, {1, 0, 1}), "x = logical([1; 0; 1]);\n"},
        {"matrix", logicals({2, 2}, {1, 0, 0, 1}), "x = logical( ...\n  [1 0;\n   0 1]);\n"},
        {"N-D", logicals({2, 2, 2}, {1, 0, 0, 1, 1, 1, 0, 0}), "x = reshape(logical([1 0 0 1 1 1 0 0]), 2, 2, 2);\n"},
        {"slices", logicals({2, 2, 2}, {1, 0, 0, 1, 1, 1, 0, 0}),
         "x = false(2, 2, 2);\nx(:,:,1) = logical( ...\n  [1 0;\n   0 1]);\nx(:,:,2) = logical( ...\n  [1 0;\n   1 0]);\n",
         sliceFormat()},
        {"empty", vxArray::logical({0, 0}), "x = logical([]);\n"},
        {"sparse empty", vxArray::sparseMatrix(vxLOGICAL_CLASS, 0, 0, 0), "x = sparse(logical([]));\n"},
        {"sparse", sparseOf(vxLOGICAL_CLASS, 3, 3, {{0, 0, 1}, {2, 1, 1}}),
         "x = logical(sparse(3,3));\nx(1,1) = true;\nx(3,2) = true;\n"},
        {"sparse without stored elements", sparseOf(vxLOGICAL_CLASS, 2, 2, {}), "x = logical(sparse(2,2));\n\n"},
        {"sparse with an empty column", sparseOf(vxLOGICAL_CLASS, 2, 3, {{1, 0, 1}, {0, 2, 1}, {1, 2, 0}}),
         "x = logical(sparse(2,3));\nx(2,1) = true;\nx(1,3) = true;\nx(2,3) = false;\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(script(c.value, "x", c.cut), c.expected) << c.what;
}

// The break follows the element that crosses the limit instead of preceding it: after 28 elements
// the line is 69 long, so the 29th still goes on it and two remain.
TEST(LogicalWriter, LongRowWrapsAfterTheCrossingElement) {
    // "x = logical([" is 13 characters; the 29th "1 " reaches 71.
    vxArray a = vxArray::logical({1, 31});
    for (vxSize k = 0; k < 31; ++k) a.mutableElements<std::uint8_t>()[k] = 1;
    std::string line1 = "x = logical([";
    for (int k = 0; k < 29; ++k) line1 += "1 ";
    // The 13 spaces equal the length of "x = logical([", so the continuation starts under the
    // first element.
    EXPECT_EQ(script(a), line1 + "...\n" + std::string(13, ' ') + "1 1]);\n");
}

// Rows and columns of logicals are written between breaks at once; each line must break exactly
// where the element-by-element rule breaks it, whatever the width, separator, indent, start
// column, and the bytes (a byte other than 0 and 1 is written as 0).
TEST(LogicalWriter, BulkElementsBreakWhereTheElementRuleBreaks) {
    std::vector<std::uint8_t> data(300);
    // Each seventh byte, from index 3 on, is 2; the others mix 0 and 1 unevenly, starting 0 1 1 2
    // 0 0 0 1.
    for (std::size_t k = 0; k < data.size(); ++k) data[k] = static_cast<std::uint8_t>(k % 7 == 3 ? 2 : (k * 5 / 3) % 2);
    // The ranges include lines already past the width before the first element, such as prefix 80
    // at width 70, and indents wider than the line, such as 40 at width 5.
    for (std::uint64_t width : {1u, 5u, 12u, 70u})
        for (const char* sep : {" ", "; "})
            for (std::size_t indent : {0u, 3u, 40u})
                for (std::size_t prefix : {0u, 4u, 13u, 80u})
                    for (std::size_t n : {1u, 2u, 7u, 300u}) {
                        const SaveVars::SaveVarsStream gen = gentest::generatorOfWidth(width);
                        std::string expected(prefix, 'p'), actual = expected;
                        // Both lines start at offset 0, so the prefix counts towards the width.
                        std::size_t expectedStart = 0, actualStart = 0;
                        // The reference result: one appendWrapped call for each element, with the
                        // last one flagged because no separator follows it.
                        for (std::size_t k = 0; k < n; ++k)
                            gen.appendWrapped(expected, data[k] == 1 ? "1" : "0", sep, k + 1 == n, expectedStart,
                                              indent);
                        gen.appendWrappedBits(actual, data.data(), n, sep, actualStart, indent);
                        ASSERT_EQ(actual, expected) << "width " << width << ", sep '" << sep << "', indent " << indent
                                                    << ", prefix " << prefix << ", n " << n;
                        // The line start must agree too, because a caller that goes on appending
                        // measures the rest of the line from it.
                        ASSERT_EQ(actualStart, expectedStart);
                    }
}
