// Number texts of single elements and the scans over complex arrays.
#include "GeneratorTestSupport.hpp"

#include "generator/NumberText.hpp"
#include "host/numberformat.hpp"

#include <cmath>
#include <limits>

using namespace SaveVars;
using namespace gentest;

namespace {

// The host's own formatter supplies the expected text for values that have no fixed spelling here,
// so the tables hold no digits that depend on its rounding. Returning std::string copies the
// characters before the local buffer goes out of scope.
std::string formatterText(double v) {
    char buf[kNumberTextBufferSize];
    getDoubleValueStr(v, buf);
    return buf;
}

std::string formatterText(float v) {
    char buf[kNumberTextBufferSize];
    getFloatValueStr(v, buf);
    return buf;
}

// The address of the by-value parameter with index 0 makes the single number look like an array of
// one element. T and cls are given independently, so a caller has to keep them in step: a float
// goes with "single", an std::int8_t with "int8".
template <class T>
std::string textOf(T v, const char* cls) {
    return numberToText(&v, 0, cls);
}

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

// The rows pin the border between the two ways of writing a double. Whole numbers up to 999999 in
// magnitude are plain digits, while 1e6, although whole, already takes the formatter's text, as
// fractions do. Negative zero keeps its sign, and the non-finite values become the names NaN, Inf
// and -Inf.
TEST(NumberToText, DoublesByRule) {
    struct Row { double v; std::string expected; };
    const Row rows[] = {
        {0.1, formatterText(0.1)},        {2, "2"},
        {0, "0"},                         {-0.0, "-0"},
        {-3, "-3"},                       {999999, "999999"},
        {-999999, "-999999"},             {1e6, formatterText(1e6)},
        {2.5e9, formatterText(2.5e9)},    {kNaN, "NaN"},
        {kInf, "Inf"},                    {-kInf, "-Inf"},
        {0.5, formatterText(0.5)},        {-1e-300, formatterText(-1e-300)},
    };
    for (const Row& r : rows) EXPECT_EQ(textOf(r.v, "double"), r.expected) << r.v;
}

TEST(NumberToText, FormatterTextsReadBack) {
    // The list ends with the extremes of the type: 5e-324 is the smallest subnormal and
    // 1.7976931348623157e308 the largest finite double. 1.0 / 3 needs all its significant digits
    // to read back as the same value.
    for (double v : {0.1, 1e6, 2.5e9, 1.0 / 3, -123456.789, 5e-324, 1.7976931348623157e308}) {
        const std::string t = textOf(v, "double");
        EXPECT_LT(t.size(), 80u);
        EXPECT_EQ(convertStrToDouble(t.c_str()), v) << t;
    }
    // The literal 16777216.5f is stored as 16777216, because a float has no fraction bits left
    // from 2^24 on.
    for (float v : {0.1f, 1e6f, 3.4e38f, 1e-7f, 16777216.5f}) {
        const std::string t = textOf(v, "single");
        // The comparison takes place after narrowing to float. A text only has to identify the
        // nearest float: "0.1" read as a double differs from the double value of 0.1f, but both
        // narrow to the same float.
        EXPECT_EQ(static_cast<float>(convertStrToDouble(t.c_str())), v) << t;
    }
}

// Integers up to 32 bits are bare digits, whereas the 64-bit classes carry their constructor in
// each element text, as in int64(-5). Code that wraps an array in its class name has to leave
// these two out.
TEST(NumberToText, SinglesAndIntegers) {
    EXPECT_EQ(textOf(std::numeric_limits<float>::quiet_NaN(), "single"), "NaN");
    EXPECT_EQ(textOf(7.0f, "single"), "7");
    EXPECT_EQ(textOf(-0.0f, "single"), "-0");
    EXPECT_EQ(textOf(0.1f, "single"), formatterText(0.1f));
    EXPECT_EQ(textOf(1e6f, "single"), formatterText(1e6f));
    EXPECT_EQ(textOf(std::int8_t(-128), "int8"), "-128");
    EXPECT_EQ(textOf(std::uint8_t(255), "uint8"), "255");
    EXPECT_EQ(textOf(std::int16_t(-32768), "int16"), "-32768");
    EXPECT_EQ(textOf(std::uint16_t(65535), "uint16"), "65535");
    // The minimum is computed as -2147483647 - 1 because the literal 2147483648 does not fit in an
    // int.
    EXPECT_EQ(textOf(std::int32_t(-2147483647 - 1), "int32"), "-2147483648");
    EXPECT_EQ(textOf(std::uint32_t(4294967295u), "uint32"), "4294967295");
    EXPECT_EQ(textOf(std::numeric_limits<std::int64_t>::min(), "int64"), "int64(-9223372036854775808)");
    EXPECT_EQ(textOf(std::int64_t(-5), "int64"), "int64(-5)");
    EXPECT_EQ(textOf(std::numeric_limits<std::uint64_t>::max(), "uint64"), "uint64(18446744073709551615)");
    // The class name is compared with its exact case, so "Double" is no known class and yields the
    // fallback text instead of a number.
    EXPECT_EQ(textOf(1.0, "Double"), "UNKNOWN NUMERIC TYPE");
}

// A real part of +0 is dropped beside a nonzero imaginary part, so 0 and -2.5 give -2.5i, but a
// real part of -0 stays. An imaginary part of +0 is dropped too, while -0 needs the complex(...)
// call because a sum would lose its sign. NaN and Inf cannot take the suffix i directly and are
// multiplied by 1i. A negative imaginary part moves its sign into the operator: 1 and -Inf give 1
// - Inf*1i.
TEST(ComplexToText, Forms) {
    struct Row { double re, im; std::string expected; };
    const Row rows[] = {
        {3, 4, "3 + 4i"},         {0, -2.5, "-2.5i"},        {1, -0.0, "complex(1,-0)"},
        {2, -1, "2 - 1i"},        {0, 0, "0"},               {0, -0.0, "complex(0,-0)"},
        {3, 0, "3"},              {-0.0, 2, "-0 + 2i"},      {-0.0, 0, "-0"},
        {1, kNaN, "1 + NaN*1i"},  {0, kNaN, "NaN*1i"},       {1, kInf, "1 + Inf*1i"},
        {0, kInf, "Inf*1i"},      {1, -kInf, "1 - Inf*1i"},  {0, -kInf, "-Inf*1i"},
        {kNaN, 1, "NaN + 1i"},    {-kInf, -2, "-Inf - 2i"},
    };
    for (const Row& r : rows) {
        const double d[2] = {r.re, r.im};
        EXPECT_EQ(complexToText(&d[0], &d[1], 0, "double"), r.expected) << r.re << " " << r.im;
    }
    const std::int64_t i64[2] = {5, 0};
    // The constructor appears twice because the element text already contains int64(...) and the
    // complex form adds the class around each part again. The zero imaginary part is kept here,
    // unlike for doubles.
    EXPECT_EQ(complexToText(&i64[0], &i64[1], 0, "int64"), "complex(int64(int64(5)),int64(int64(0)))");
    // Real and imaginary parts lie interleaved, so index 1 steps two floats from each base pointer
    // and reads f[2] and f[3]. The nines belong to element 0 and would show up if the index were
    // ignored.
    const float f[4] = {9, 9, 1.5f, -2};
    EXPECT_EQ(complexToText(&f[0], &f[1], 1, "single"), "1.5 - 2i");
}

// The result is a complex(...) call in every row, also for a real scalar, where 4 gives
// complex(4). An imaginary part of +0 is left out but -0 is written. The flag adds the class
// around each part: single needs it, while int64 texts bring their own constructor and are passed
// with false.
TEST(WriteComplexScalar, WrapFlagAndZeroImaginary) {
    struct Row { vxArray a; const char* cls; bool wrap; std::string expected; };
    const Row rows[] = {
        {complexArray<float>(vxSINGLE_CLASS, {1, 1}, {{1, 2}}), "single", true, "complex(single(1),single(2))"},
        {vxArray::complexScalar(3, 0), "double", false, "complex(3)"},
        {complexArray<std::int64_t>(vxINT64_CLASS, {1, 1}, {{1, 2}}), "int64", false, "complex(int64(1),int64(2))"},
        {vxArray::scalar(4), "double", false, "complex(4)"},
        {vxArray::complexScalar(0, -0.0), "double", false, "complex(0,-0)"},
    };
    for (const Row& r : rows) {
        std::string out;
        writeComplexScalar(out, &r.a, 0, r.cls, r.wrap);
        EXPECT_EQ(out, r.expected);
    }
}

// One class or one element is enough to demand the split form: single data does so even with
// ordinary values, and doubles do so for a zero real part or an infinite imaginary part. The
// deciding element is not the first one, so a scan that stopped early would fail.
TEST(ComplexScans, NeedsComplexFormAndImaginaryParts) {
    const vxArray single = complexArray<float>(vxSINGLE_CLASS, {1, 2}, {{1, 2}, {3, 4}});
    EXPECT_TRUE(needsComplexForm(&single, 2, "single"));
    const vxArray zeroReal = complexArray<double>(vxDOUBLE_CLASS, {1, 3}, {{1, 2}, {0, 5}, {3, 4}});
    EXPECT_TRUE(needsComplexForm(&zeroReal, 3, "double"));
    const vxArray infImag = complexArray<double>(vxDOUBLE_CLASS, {1, 2}, {{1, 2}, {3, kInf}});
    EXPECT_TRUE(needsComplexForm(&infImag, 2, "double"));
    // A negative imaginary part is no obstacle, since 3 and -4 can be written as 3 - 4i.
    const vxArray finite = complexArray<double>(vxDOUBLE_CLASS, {1, 2}, {{1, 2}, {3, -4}});
    EXPECT_FALSE(needsComplexForm(&finite, 2, "double"));

    const vxArray plusZero = complexArray<double>(vxDOUBLE_CLASS, {1, 2}, {{1, 0}, {2, 0}});
    EXPECT_TRUE(scanImaginaryParts(&plusZero).allImagZero);
    EXPECT_FALSE(scanImaginaryParts(&plusZero).someImagMinusZero);
    // Negative zero counts as zero for the first flag and is reported separately by the second.
    // Both are needed, because an imaginary part of plain zeros can be omitted while one with -0
    // has to be written out.
    const vxArray minusZero = complexArray<double>(vxDOUBLE_CLASS, {1, 2}, {{1, 0}, {2, -0.0}});
    EXPECT_TRUE(scanImaginaryParts(&minusZero).allImagZero);
    EXPECT_TRUE(scanImaginaryParts(&minusZero).someImagMinusZero);
    const vxArray nanImag = complexArray<double>(vxDOUBLE_CLASS, {1, 2}, {{1, 0}, {2, kNaN}});
    EXPECT_FALSE(scanImaginaryParts(&nanImag).allImagZero);
    // The scan has to step through the data in the width of its class; here the only nonzero
    // imaginary part is the 3 in the second int16 pair.
    const vxArray ints = complexArray<std::int16_t>(vxINT16_CLASS, {1, 2}, {{1, 0}, {2, 3}});
    EXPECT_FALSE(scanImaginaryParts(&ints).allImagZero);
}
