// Dense numeric arrays: shapes, classes, complex forms, both N-D formats and the line width.
#include "GeneratorTestSupport.hpp"

#include "host/numberformat.hpp"

using namespace gentest;

namespace {

using Cut = SaveVarsTypeForVarStream::CutoffSizeStruct;

// The two dimensions count from zero and are the ones that stay whole in a slice. slices(0, 1)
// therefore gives x(:,:,k), and slices(0, 2) gives x(:,k,:).
Cut slices(std::uint64_t d1, std::uint64_t d2) {
    Cut c = defaultCutoffs();
    c.sliceDim1 = d1;
    c.sliceDim2 = d2;
    return c;
}

// The last two members have defaults, so a row names them only when it differs. As cut comes
// before name, a row with its own name must also spell out the limits.
struct Case {
    const char* what;
    vxArray value;
    std::string expected;
    Cut cut = defaultCutoffs();
    std::string name = "x";
};

// Elements are numbered 1, 2, 3 and so on in storage order, which is column by column, so an
// expected text shows directly where each element came from. Values are assigned for double and
// int16 only; another class would need its own branch.
vxArray iota(vxClassID cls, std::vector<vxSize> dims) {
    vxArray a = vxArray::numeric(cls, dims);
    for (vxSize k = 0; k < a.numel(); ++k) {
        if (cls == vxDOUBLE_CLASS) a.mutableElements<double>()[k] = double(k + 1);
        else if (cls == vxINT16_CLASS) a.mutableElements<std::int16_t>()[k] = std::int16_t(k + 1);
    }
    return a;
}

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int k = 0; k < n; ++k) out += s;
    return out;
}

}  // namespace

// Each row compares a complete script, line ends included. Data is given by columns but printed by
// rows: {1,4,2,5,3,6} as a 2 by 3 matrix reads 1 2 3 over 4 5 6. Vectors stay on the line of the
// assignment, with "; " between the elements of a column, while matrices start on a new line after
// "...".
TEST(NumericWriter, WorkedExamples) {
    // Complex doubles are written as a + bi when each element allows it; the zero real part in {0,
    // 5} makes the whole row split into complex([1 0],[2 5]). For slices [1 3] of a 2 by 3 by 2
    // array, x(:,1,:) holds 1, 2 and 7, 8, because the second page starts after 2 * 3 elements.
    // Complex slices end with x = complex(x), as zeros(...) creates a real array. A slice
    // dimension of 3, counted from zero, lies outside three dimensions and leads back to reshape.
    const Case cases[] = {
        {"matrix", doubles({2, 3}, {1, 4, 2, 5, 3, 6}), "x = ...\n  [1 2 3;\n   4 5 6];\n"},
        {"int8 row", numericArray<std::int8_t>(vxINT8_CLASS, {1, 3}, {1, 2, 3}), "x = int8([1 2 3]);\n"},
        {"int8 column", numericArray<std::int8_t>(vxINT8_CLASS, {3, 1}, {1, 2, 3}), "x = int8([1; 2; 3]);\n"},
        {"uint8 scalar", numericArray<std::uint8_t>(vxUINT8_CLASS, {1, 1}, {5}), "x = uint8(5);\n"},
        {"double zero", vxArray::scalar(0), "x = 0;\n"},
        {"int64 row", numericArray<std::int64_t>(vxINT64_CLASS, {1, 2}, {1, 2}), "x = [int64(1) int64(2)];\n"},
        {"uint64 matrix", numericArray<std::uint64_t>(vxUINT64_CLASS, {2, 2}, {1, 2, 3, 4}),
         "x = ...\n  [uint64(1) uint64(3);\n   uint64(2) uint64(4)];\n"},
        {"int32 matrix", numericArray<std::int32_t>(vxINT32_CLASS, {2, 2}, {1, -2, 3, 4}),
         "x = int32( ...\n  [1 3;\n   -2 4]);\n"},
        {"complex scalar", vxArray::complexScalar(3, 4), "x = 3 + 4i;\n"},
        {"complex zero imaginary", vxArray::complexScalar(3, 0), "x = complex(3);\n"},
        {"complex single", complexArray<float>(vxSINGLE_CLASS, {1, 1}, {{1, 2}}), "x = complex(single(1),single(2));\n"},
        {"complex int64 scalar", complexArray<std::int64_t>(vxINT64_CLASS, {1, 1}, {{1, 2}}),
         "x = complex(int64(1),int64(2));\n"},
        {"complex row", complexArray<double>(vxDOUBLE_CLASS, {1, 2}, {{1, 2}, {0, 5}}), "x = complex([1 0],[2 5]);\n"},
        {"complex single matrix", complexArray<float>(vxSINGLE_CLASS, {2, 2}, {{1, 5}, {3, 7}, {2, 6}, {4, 8}}),
         "x = complex(single([1 2;\n   3 4]),single([5 6;\n   7 8]));\n"},
        {"complex matrix a + bi", complexArray<double>(vxDOUBLE_CLASS, {2, 2}, {{1, 5}, {3, -7}, {2, 6}, {4, 8}}),
         "x = ...\n  [1 + 5i 2 + 6i;\n   3 - 7i 4 + 8i];\n"},
        {"complex column a + bi", complexArray<double>(vxDOUBLE_CLASS, {2, 1}, {{1, 5}, {3, -7}}),
         "x = [1 + 5i; 3 - 7i];\n"},
        {"imaginary all +0", complexArray<double>(vxDOUBLE_CLASS, {1, 2}, {{1, 0}, {2, 0}}), "x = complex([1 2]);\n"},
        {"imaginary with -0", complexArray<double>(vxDOUBLE_CLASS, {1, 2}, {{1, 0}, {2, -0.0}}),
         "x = complex([1 2],[0 -0]);\n"},
        {"complex int16 column", complexArray<std::int16_t>(vxINT16_CLASS, {2, 1}, {{1, 3}, {2, 4}}),
         "x = complex(int16([1; 2]),int16([3; 4]));\n"},
        {"reshape", iota(vxDOUBLE_CLASS, {2, 2, 2}), "x = reshape([1 2 3 4 5 6 7 8], 2, 2, 2);\n"},
        {"reshape int16", iota(vxINT16_CLASS, {2, 1, 2}), "x = reshape(int16([1 2 3 4]), 2, 1, 2);\n"},
        {"reshape complex", complexArray<double>(vxDOUBLE_CLASS, {1, 1, 2}, {{1, 0}, {2, 3}}),
         "x = reshape(complex([1 2],[0 3]), 1, 1, 2);\n"},
        {"1x1x3 is N-D", iota(vxDOUBLE_CLASS, {1, 1, 3}), "x = reshape([1 2 3], 1, 1, 3);\n"},
        {"slices [1 2]", iota(vxDOUBLE_CLASS, {2, 2, 2}),
         "x = zeros(2, 2, 2);\nx(:,:,1) = ...\n  [1 3;\n   2 4];\nx(:,:,2) = ...\n  [5 7;\n   6 8];\n", slices(0, 1)},
        {"slices int16", iota(vxINT16_CLASS, {2, 2, 2}),
         "x = zeros(2, 2, 2, 'int16');\nx(:,:,1) = int16( ...\n  [1 3;\n   2 4]);\nx(:,:,2) = int16( ...\n  [5 7;\n   6 8]);\n",
         slices(0, 1)},
        {"slices [1 3]", iota(vxDOUBLE_CLASS, {2, 3, 2}),
         "x = zeros(2, 3, 2);\nx(:,1,:) = ...\n  [1 7;\n   2 8];\nx(:,2,:) = ...\n  [3 9;\n   4 10];\n"
         "x(:,3,:) = ...\n  [5 11;\n   6 12];\n",
         slices(0, 2)},
        {"slice dimension beyond the array", iota(vxDOUBLE_CLASS, {2, 2, 2}),
         "x = reshape([1 2 3 4 5 6 7 8], 2, 2, 2);\n", slices(0, 3)},
        {"slices of a complex array", complexArray<double>(vxDOUBLE_CLASS, {1, 1, 2}, {{1, 2}, {3, 0}}),
         "x = zeros(1, 1, 2);\nx(:,:,1) = ...\n  [complex(1,2)];\nx(:,:,2) = ...\n  [3];\nx = complex(x);\n", slices(0, 1)},
        {"slices of a complex single array", complexArray<float>(vxSINGLE_CLASS, {1, 1, 2}, {{1, 2}, {3, 0}}),
         "x = zeros(1, 1, 2, 'single');\nx(:,:,1) = single( ...\n  [complex(single(1),single(2))]);\n"
         "x(:,:,2) = single( ...\n  [3]);\nx = complex(x);\n",
         slices(0, 1)},
    };
    // The label of the row is printed with a mismatch, since the loop would otherwise not show
    // which shape failed.
    for (const Case& c : cases) EXPECT_EQ(script(c.value, c.name, c.cut), c.expected) << c.what;
}

// The three extents differ on purpose of the check: keeping dimensions 2 and 3 must give one
// statement for each of the 4 rows. A fifth statement would mean that the extent of another
// dimension was used for the loop.
TEST(NumericWriter, SlicesAlongTheFirstDimension) {
    const std::string text = script(iota(vxDOUBLE_CLASS, {4, 5, 6}), "x", slices(1, 2));
    for (const char* head : {"x(1,:,:) = ...\n", "x(2,:,:) = ...\n", "x(3,:,:) = ...\n", "x(4,:,:) = ...\n"})
        EXPECT_NE(text.find(head), std::string::npos) << head;
    EXPECT_EQ(text.find("x(5,:,:)"), std::string::npos);
    // Slice 1 holds x(1,j,k) = 1 + 4j + 20k: rows over j, columns over k.
    EXPECT_NE(text.find("x(1,:,:) = ...\n  [1 21 41 61 81 101;\n   5 25 "), std::string::npos) << text;
}

// The width is tested only after an element and its trailing space have been appended, so a line
// may run past it by one element. This also holds for the last element: with ten numbers the break
// still follows, and the closing bracket stands alone on the next line.
TEST(NumericWriter, LineWidth) {
    // "abc = [" and nine "123456 " make exactly 70 characters: not too long. The tenth element
    // crosses the width, so the break comes after it, under the column of "[" plus one.
    const std::string e = "123456 ";
    // The continuation is indented by seven spaces, the length of "abc = [". The third row has
    // nine elements, the last without a trailing space, and stays on one line.
    const Case cases[] = {
        {"break after the element that crossed", row(std::vector<double>(12, 123456)),
         "abc = [" + repeat(e, 10) + "...\n       123456 123456];\n", defaultCutoffs(), "abc"},
        {"last element crosses", row(std::vector<double>(10, 123456)),
         "abc = [" + repeat(e, 10) + "...\n       ];\n", defaultCutoffs(), "abc"},
        {"exactly the width", row(std::vector<double>(9, 123456)),
         "abc = [" + repeat(e, 8) + "123456];\n", defaultCutoffs(), "abc"},
    };
    for (const Case& c : cases) EXPECT_EQ(script(c.value, c.name, c.cut), c.expected) << c.what;

    // A matrix row continues with an indent of three spaces.
    std::vector<double> m(2 * 12, 123456);
    // All values are equal because only the layout matters here. Bracket or indent takes 3 columns
    // and nine numbers 63, which makes 66; the tenth reaches 73 and is followed by the break. Two
    // numbers remain for the continuation, and the second row starts counting anew.
    const std::string text = script(doubles({2, 12}, m), "x");
    EXPECT_EQ(text, "x = ...\n  [" + repeat(e, 9) + "123456 ...\n   123456 123456;\n   " + repeat(e, 9) +
                        "123456 ...\n   123456 123456];\n");
}

TEST(NumericWriter, PrefixBreakAtHalfTheWidth) {
    // 36 = 70 / 2 + 1: a prefix of 36 characters moves the bracket to a line of its own.
    const std::string long33(33, 'v'), short32(32, 'v'), name40(40, 'n');
    // The 33 letters and the three characters of " = " make 36, so the bracket moves down; one
    // letter less gives 35 and keeps everything on one line.
    EXPECT_EQ(script(row({1, 2, 3}), long33), long33 + " = ...\n  [1 2 3];\n");
    EXPECT_EQ(script(row({1, 2, 3}), short32), short32 + " = [1 2 3];\n");
    // A class name or complex( stays on the line of the variable, and only what is inside the
    // parenthesis moves. The complex case keeps both parts together on the new line.
    EXPECT_EQ(script(numericArray<std::int8_t>(vxINT8_CLASS, {1, 2}, {1, 2}), name40),
              name40 + " = int8( ...\n  [1 2]);\n");
    EXPECT_EQ(script(complexArray<double>(vxDOUBLE_CLASS, {1, 2}, {{1, 2}, {0, 5}}), name40),
              name40 + " = complex( ...\n  [1 0],[2 5]);\n");
    // Continuations after the break are indented three spaces.
    const std::string text = script(row(std::vector<double>(12, 123456)), name40);
    // The name no longer counts towards the width once the bracket has moved: 3 + 10 * 7 = 73
    // columns again puts the break after the tenth number, as in a matrix row.
    EXPECT_EQ(text, name40 + " = ...\n  [" + repeat("123456 ", 9) + "123456 ...\n   123456 123456];\n");
}

// Despite its whole value, 1e6 belongs with 0.1 here, as plain digits end at 999999. Each text
// gets its own buffer because both are needed in the final comparison.
TEST(NumericWriter, NonIntegralValuesUseTheFormatter) {
    char b1[kNumberTextBufferSize], b2[kNumberTextBufferSize];
    getDoubleValueStr(0.1, b1);
    getDoubleValueStr(1e6, b2);
    EXPECT_EQ(script(row({0.1, 1e6})), std::string("x = [") + b1 + " " + b2 + "];\n");
}
