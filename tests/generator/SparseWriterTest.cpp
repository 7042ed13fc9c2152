// Sparse numeric arrays.
#include "GeneratorTestSupport.hpp"

using namespace gentest;

// Each case compares the whole generated script. Elements are given zero-based, so {1, 2, 7}
// becomes x(2,3) = 7. Real data starts from zeros(r,c). Stored data with a nonzero imaginary part
// starts from sparse(r,c), and one zero part turns all its assignments into complex(...) calls.
TEST(SparseWriter, WorkedExamples) {
    struct Case { const char* what; vxArray value; std::string expected; };
    const Case cases[] = {
        {"real", sparseOf(vxDOUBLE_CLASS, 3, 4, {{0, 0, 5}, {1, 2, 7}}),
         "x = zeros(3,4);\nx(1,1) = 5;\nx(2,3) = 7;\nx = sparse(x);\n"},
        {"complex with a zero part", sparseOf(vxDOUBLE_CLASS, 2, 2, {{0, 0, 1, 2}, {1, 1, 3, 0}}, true),
         "x = sparse(2,2);\nx(1,1) = complex(1,2);\nx(2,2) = complex(3);\nx = sparse(complex(x));\n"},
        {"complex, all parts nonzero", sparseOf(vxDOUBLE_CLASS, 2, 3, {{0, 0, 1, 2}, {1, 2, 3, -4}}, true),
         "x = sparse(2,3);\nx(1,1) = 1 + 2i;\nx(2,3) = 3 - 4i;\nx = sparse(complex(x));\n"},
        {"complex, imaginary parts all zero", sparseOf(vxDOUBLE_CLASS, 2, 2, {{0, 0, 1, 0}}, true),
         "x = zeros(2,2);\nx(1,1) = complex(1);\nx = sparse(x);\n"},
        {"complex, nothing stored", sparseOf(vxDOUBLE_CLASS, 2, 3, {}, true),
         "x = zeros(2,3);\n\nx = sparse(complex(x));\n"},
        {"empty", vxArray::sparseMatrix(vxDOUBLE_CLASS, 0, 0, 0), "x = sparse([]);\n"},
        {"no stored elements", sparseOf(vxDOUBLE_CLASS, 2, 2, {}), "x = zeros(2,2);\n\nx = sparse(x);\n"},
        {"empty middle column", sparseOf(vxDOUBLE_CLASS, 2, 3, {{0, 0, 1.5}, {1, 2, -2}}),
         "x = zeros(2,3);\nx(1,1) = 1.5;\nx(2,3) = -2;\nx = sparse(x);\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(script(c.value), c.expected) << c.what;

    // The limit counts as allowed: 10 by 200 gives exactly 2000 elements, and the script is still
    // written in full rather than replaced by a notice.
    SaveVarsTypeForVarStream::CutoffSizeStruct large = defaultCutoffs();
    large.maxNumericElems = 2000;
    EXPECT_EQ(script(sparseOf(vxDOUBLE_CLASS, 10, 200, {{9, 199, 1}}), "x", large),
              "x = zeros(10,200);\nx(10,200) = 1;\nx = sparse(x);\n");
}

// Only one element is stored here, yet the variable is refused, because the size check uses 1000 *
// 1000 = 1000000 elements. Counting stored elements instead would let this array through and fail
// the test.
TEST(SparseWriter, ElementCountIsRowsTimesColumns) {
    const vxArray big = sparseOf(vxDOUBLE_CLASS, 1000, 1000, {{0, 0, 1}});
    EXPECT_EQ(script(big), kvdLine("x", "1000x1000 double", catalogue("SaveVarsTooManyElems")));
}
