// The strongest test of the generator: write a value, run the script in a fresh workspace of
// the reference interpreter, and compare the result with the value bit for bit.
#include "GeneratorTestSupport.hpp"

#include "refhost/core/Runtime.hpp"
#include "refhost/startup/HostStartup.hpp"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using namespace gentest;

namespace {

using Cut = SaveVarsTypeForVarStream::CutoffSizeStruct;

// A failed step leaves ok false and explains itself in error. If ok is false and error is empty,
// the script ran but produced a different value.
struct RoundTrip {
    bool ok = false;
    std::string script;
    std::string error;
    vxArray result;
};

// The value passes through four steps: writing, evaluating, looking up the variable and comparing.
// Each of the first three returns early with its own message, and the script is stored before the
// first of them can fail so that it can be printed.
RoundTrip roundTrip(const vxArray& value, const std::string& name, const Cut& cut) {
    kalvex::initializeHost();
    RoundTrip r;
    SaveVars::SaveVarsStream gen;
    gen.setCutOffSizes(cut);
    Written w = writeVariable(gen, &value, name);
    r.script = w.text;
    if (!w.asCode) {
        r.error = "not written as code";
        return r;
    }
    // The workspace is new for each value, so a variable left by an earlier script cannot be
    // mistaken for the result of this one.
    kalvex::Workspace ws;
    try {
        // Script errors arrive as exceptions and become a message here, so that the test can go on
        // with its next value.
        kalvex::Runtime::instance().evaluate(w.text, ws);
    } catch (const std::exception& e) {
        r.error = e.what();
        return r;
    }
    const vxArray* got = ws.find(name);
    if (!got) {
        r.error = "the script did not define " + name;
        return r;
    }
    // The pointer refers to a variable of the workspace, which is destroyed on return, so the
    // result has to be stored in the returned struct.
    r.result = *got;
    // Numeric equality would not do: it treats -0 and 0 as equal and NaN as different from itself,
    // while the tests below need the opposite in both cases.
    r.ok = kalvex::identical(*got, value);
    return r;
}

// The message shows the script, the error and both values, which is usually enough to find a wrong
// statement without running the test again. The result is described only if there is one, as it
// stays empty after an early failure.
void expectRoundTrip(const char* what, const vxArray& value, const Cut& cut = defaultCutoffs(),
                     const std::string& name = "x") {
    const RoundTrip r = roundTrip(value, name, cut);
    EXPECT_TRUE(r.ok) << what << "\n--- script ---\n" << r.script << "--- error ---\n" << r.error
                      << "\n--- expected ---\n" << kalvex::describe(value) << "\n--- got ---\n"
                      << (r.result ? kalvex::describe(r.result) : std::string("(none)"));
}

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Both dimensions count from zero, so withSlices(0, 1) keeps the first two dimensions whole in
// each slice.
Cut withSlices(std::uint64_t d1, std::uint64_t d2) {
    Cut c = defaultCutoffs();
    c.sliceDim1 = d1;
    c.sliceDim2 = d2;
    return c;
}

// The generator function receives the position in raw storage, not the element number. Complex
// data interleaves real and imaginary parts, so it is called twice per element: element 1 takes
// positions 2 and 3. T has to be the storage type of cls. A plain function pointer is expected,
// which rules out lambdas with captures.
template <class T>
vxArray filled(vxClassID cls, std::vector<vxSize> dims, bool complex, T (*gen)(std::size_t)) {
    vxArray a = vxArray::numeric(cls, std::move(dims), complex);
    T* p = a.mutableElements<T>();
    for (std::size_t k = 0; k < a.numel() * (complex ? 2 : 1); ++k) p[k] = gen(k);
    return a;
}

// Cycles through 15 values that are hard to write: signed zero, infinities, both ends of the
// finite range, and whole numbers on either side of the 999999 limit. Position 15 starts again
// with 0.1. NaN is not among them and is tested separately.
double awkward(std::size_t k) {
    static const double v[] = {0.1, -0.0, 1e6, 2.5e9, 1.0 / 3, -7, 5e-324, 1.7976931348623157e308, 123456.789,
                               kInf, -kInf, 999999, -1e-300, 0, 42};
    return v[k % (sizeof v / sizeof v[0])];
}

}  // namespace

// For each integer class except int8, uint16 and the 64-bit ones, the smallest and largest value
// stand next to each other; the others add single or middle values. Together they show that no
// digit or sign is lost on the way through the text.
TEST(RoundTrip, NumbersOfEveryClass) {
    // The row has 15 elements, so each value of the cycle occurs exactly once.
    expectRoundTrip("awkward doubles", filled<double>(vxDOUBLE_CLASS, {1, 15}, false, awkward));
    expectRoundTrip("NaN", vxArray::scalar(kNaN));
    expectRoundTrip("negative zero", vxArray::scalar(-0.0));
    expectRoundTrip("singles", filled<float>(vxSINGLE_CLASS, {3, 5}, false,
                                             [](std::size_t k) { return static_cast<float>(awkward(k)); }));
    expectRoundTrip("int8 extremes", numericArray<std::int8_t>(vxINT8_CLASS, {1, 3}, {-128, 0, 127}));
    expectRoundTrip("uint8 extremes", numericArray<std::uint8_t>(vxUINT8_CLASS, {1, 2}, {0, 255}));
    expectRoundTrip("int16", numericArray<std::int16_t>(vxINT16_CLASS, {2, 1}, {-32768, 32767}));
    expectRoundTrip("uint16", numericArray<std::uint16_t>(vxUINT16_CLASS, {1, 1}, {65535}));
    expectRoundTrip("int32", numericArray<std::int32_t>(vxINT32_CLASS, {1, 2}, {-2147483647 - 1, 2147483647}));
    expectRoundTrip("uint32", numericArray<std::uint32_t>(vxUINT32_CLASS, {1, 2}, {0, 4294967295u}));
    expectRoundTrip("int64 extremes",
                    numericArray<std::int64_t>(vxINT64_CLASS, {1, 3},
                                               {std::numeric_limits<std::int64_t>::min(), -1,
                                                std::numeric_limits<std::int64_t>::max()}));
    // 9007199254740993 is 2^53 + 1, which no double can hold. It comes back only if neither the
    // writer nor the reader takes the digits through a double.
    expectRoundTrip("uint64 extremes",
                    numericArray<std::uint64_t>(vxUINT64_CLASS, {2, 2},
                                                {0, 1, 9007199254740993ull, std::numeric_limits<std::uint64_t>::max()}));
    // The fixed seed repeats the same 300 values on each run, so a failure can be reproduced.
    std::mt19937_64 g(7);
    std::uniform_real_distribution<double> u(-1e3, 1e3);
    std::vector<double> random(300);
    for (double& v : random) v = u(g);
    expectRoundTrip("random matrix", doubles({20, 15}, random));
}

// Arrays larger than one block of element texts: random bits (every exponent) among the values
// the generator writes itself, in every layout.
TEST(RoundTrip, LargeArraysComeBackBitForBit) {
    // The largest array here has 120 * 90 = 10800 elements, so the limit is raised well above that
    // to have all of them written as code.
    Cut cut = defaultCutoffs();
    cut.maxNumericElems = 100000;
    std::mt19937_64 g(21);
    // Every fourth position takes a value from the awkward list; the others interpret 64 random
    // bits as a double. A NaN among those is replaced by 0.25, since the text NaN cannot carry its
    // random payload bits. memcpy is the well-defined way to read the bits as another type.
    auto randomBits = [&](std::size_t k) {
        const std::uint64_t bits = g();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return k % 4 == 0 ? awkward(k / 4) : std::isnan(d) ? 0.25 : d;
    };
    auto randomSingles = [&](std::size_t k) { return static_cast<float>(randomBits(k)); };
    auto bitsOf = [&](std::size_t k) { return static_cast<double>(randomBits(k)); };
    // Two thirds of the elements are a scrambled whole number scaled by a power of two. For k = 1
    // this is 427799 / 2 = 213899.5. The remaining positions are multiples of 3 and meet only five
    // of the 15 awkward values, among them 5e-324 and Inf.
    expectRoundTrip("double matrix", filled<double>(vxDOUBLE_CLASS, {120, 90}, false, +[](std::size_t k) {
                        return k % 3 ? std::ldexp(static_cast<double>(k * 2654435761u % 1000003), -int(k % 60)) : awkward(k);
                    }), cut);
    // The same 9000 values are written as a row, a column and a 30 by 30 by 10 array, so a failure
    // in only one of them points to the layout and not to the number texts.
    std::vector<double> values(9000);
    for (std::size_t k = 0; k < values.size(); ++k) values[k] = bitsOf(k);
    expectRoundTrip("double row of random bits", doubles({1, 9000}, values), cut);
    expectRoundTrip("double column", doubles({9000, 1}, values), cut);
    expectRoundTrip("N-D double", doubles({30, 30, 10}, values), cut);
    vxArray singles = vxArray::numeric(vxSINGLE_CLASS, {100, 90});
    for (std::size_t k = 0; k < singles.numel(); ++k) singles.mutableElements<float>()[k] = randomSingles(k);
    expectRoundTrip("single matrix", singles, cut);
    vxArray complexSingles = vxArray::numeric(vxSINGLE_CLASS, {100, 50}, true);
    // There are 2 * 5000 floats to fill, as each element has two parts. The factor runs from 1 to
    // 7 and the awkward values repeat after 15, so the combination repeats only after 105
    // positions. The factor is positive and leaves the sign of -0 intact.
    for (std::size_t k = 0; k < 2 * complexSingles.numel(); ++k)
        complexSingles.mutableElements<float>()[k] = static_cast<float>(awkward(k)) * (1.0f + k % 7);
    expectRoundTrip("complex single matrix", complexSingles, cut);
    vxArray ints = vxArray::numeric(vxINT32_CLASS, {1, 9000});
    // Narrowing the 64 random bits keeps the low 32, which gives numbers of both signs over the
    // full range.
    for (std::size_t k = 0; k < ints.numel(); ++k) ints.mutableElements<std::int32_t>()[k] = static_cast<std::int32_t>(g());
    expectRoundTrip("int32 row", ints, cut);
}

// The values are chosen by the form they are written in: a sum such as 3 + 4i, or a complex(...)
// call where a sum would lose something. An array must stay complex even if all its imaginary
// parts are zero, so comparing the numbers alone would not be enough.
TEST(RoundTrip, ComplexForms) {
    expectRoundTrip("a + bi", vxArray::complexScalar(3, 4));
    expectRoundTrip("zero imaginary", vxArray::complexScalar(3, 0));
    // The sign of this zero survives only in the form complex(1,-0); adding or subtracting 0i
    // would give +0.
    expectRoundTrip("negative zero imaginary", vxArray::complexScalar(1, -0.0));
    expectRoundTrip("zero real", vxArray::complexScalar(0, -2.5));
    expectRoundTrip("infinite parts", complexArray<double>(vxDOUBLE_CLASS, {1, 3}, {{1, kInf}, {0, -kInf}, {kNaN, 1}}));
    expectRoundTrip("row a + bi", complexArray<double>(vxDOUBLE_CLASS, {1, 2}, {{1, 2}, {3, -4}}));
    expectRoundTrip("row complex form", complexArray<double>(vxDOUBLE_CLASS, {1, 2}, {{1, 2}, {0, 5}}));
    expectRoundTrip("imaginary all +0", complexArray<double>(vxDOUBLE_CLASS, {2, 1}, {{1, 0}, {2, 0}}));
    expectRoundTrip("imaginary -0", complexArray<double>(vxDOUBLE_CLASS, {1, 2}, {{1, 0}, {2, -0.0}}));
    expectRoundTrip("single matrix", complexArray<float>(vxSINGLE_CLASS, {2, 2}, {{1, 5}, {3, 7}, {2, 6}, {4, 8}}));
    expectRoundTrip("double matrix", complexArray<double>(vxDOUBLE_CLASS, {2, 2}, {{1.5, 5}, {3, -7}, {2, 6}, {4, 8}}));
    expectRoundTrip("int16 column", complexArray<std::int16_t>(vxINT16_CLASS, {2, 1}, {{1, 3}, {-2, 4}}));
    expectRoundTrip("int64 scalar", complexArray<std::int64_t>(vxINT64_CLASS, {1, 1}, {{1, 2}}));
    // Integer class, complexity and a zero imaginary part meet in one scalar: the result must
    // still be a complex uint8 and not a real 1.
    expectRoundTrip("uint8 scalar", complexArray<std::uint8_t>(vxUINT8_CLASS, {1, 1}, {{1, 0}}));
    expectRoundTrip("N-D complex", complexArray<double>(vxDOUBLE_CLASS, {1, 2, 2}, {{1, 0}, {2, 3}, {4, 5}, {6, 7}}));
}

// The same arrays are written once with reshape, which the default limits select, and then as
// zeros(...) followed by one assignment per slice. Numeric, logical and char data are all
// included, as each class has to be restored after the slices are filled.
TEST(RoundTrip, NdArraysInBothFormats) {
    const vxArray d = filled<double>(vxDOUBLE_CLASS, {2, 3, 2}, false, [](std::size_t k) { return k * 1.5; });
    const vxArray i = filled<std::int16_t>(vxINT16_CLASS, {2, 2, 3}, false,
                                           [](std::size_t k) { return static_cast<std::int16_t>(k * 7 - 20); });
    const vxArray c = complexArray<double>(vxDOUBLE_CLASS, {1, 1, 3}, {{1, 2}, {3, 0}, {0, 5}});
    const vxArray l = logicals({2, 2, 2}, {1, 0, 0, 1, 1, 1, 0, 0});
    // The text has exactly eight code units for the 2 by 2 by 2 array. The quote and the line feed
    // place characters that need special treatment inside the pages.
    const vxArray ch = charArray({2, 2, 2}, u"ab'd\nfgh");
    const vxArray four = filled<double>(vxDOUBLE_CLASS, {2, 2, 2, 2}, false, [](std::size_t k) { return double(k); });
    // The three slice settings keep each possible pair of the three dimensions whole. For the 4-D
    // array, two dimensions then remain to be stepped through instead of one.
    for (const Cut& cut : {defaultCutoffs(), withSlices(0, 1), withSlices(0, 2), withSlices(1, 2)}) {
        expectRoundTrip("double", d, cut);
        expectRoundTrip("int16", i, cut);
        expectRoundTrip("complex", c, cut);
        expectRoundTrip("logical", l, cut);
        expectRoundTrip("char", ch, cut);
        expectRoundTrip("4-D", four, cut);
    }
    // Only the 4-D array has a dimension with the zero-based number 3, so this setting is tested
    // outside the loop.
    expectRoundTrip("4-D with slices [2 4]", four, withSlices(1, 3));
}

// Sparse entries are given as row, column and value, counted from zero, with the imaginary part as
// a fourth number. In the 3 by 4 matrix, {2, 3, -Inf} is therefore the last corner.
TEST(RoundTrip, LogicalCharAndSparse) {
    expectRoundTrip("logical matrix", logicals({2, 3}, {1, 0, 0, 1, 1, 0}));
    expectRoundTrip("logical scalar", vxArray::logicalScalar(false));
    expectRoundTrip("sparse logical", sparseOf(vxLOGICAL_CLASS, 3, 3, {{0, 0, 1}, {2, 1, 1}}));
    expectRoundTrip("sparse", sparseOf(vxDOUBLE_CLASS, 3, 4, {{0, 0, 5}, {1, 2, 0.25}, {2, 3, -kInf}}));
    // The second entry has an imaginary part of zero, so the matrix has to remain complex although
    // one of its stored elements looks real.
    expectRoundTrip("sparse complex", sparseOf(vxDOUBLE_CLASS, 2, 2, {{0, 0, 1, 2}, {1, 1, 3, 0}}, true));
    expectRoundTrip("sparse complex a + bi", sparseOf(vxDOUBLE_CLASS, 2, 3, {{0, 0, 1, 2}, {1, 2, 3, -4}}, true));
    expectRoundTrip("sparse empty", vxArray::sparseMatrix(vxDOUBLE_CLASS, 0, 0, 0));
    expectRoundTrip("text with quotes and controls", vxArray::charRow(u"it's\ta\nb\r\x01 end"));
    expectRoundTrip("non-ASCII", vxArray::charRow(u"caf\u00e9 \u20ac \u4e2d"));
    expectRoundTrip("surrogate pair", vxArray::charRow(u"a\U0001F600b"));
    // The text is assembled from single code units so that neither half of a surrogate pair stands
    // next to a partner. Each must come back as the same 16-bit unit, without being replaced or
    // joined.
    expectRoundTrip("lone surrogates", vxArray::charRow(std::u16string{u'a', char16_t(0xD83D), u'b', char16_t(0xDE00)}));
    std::u16string longText;
    // Multiples of 7 become quotes and the remaining multiples of 11 line feeds; position 77 is
    // both and becomes a quote. The special characters thus fall at changing distances from the
    // places where a line of 70 columns is full.
    for (int k = 0; k < 300; ++k) longText += char16_t(k % 7 == 0 ? u'\'' : k % 11 == 0 ? u'\n' : u'a' + k % 26);
    expectRoundTrip("long text", vxArray::charRow(longText));
    expectRoundTrip("char matrix", charArray({2, 3}, u"a\nb'cd"));
    expectRoundTrip("char column", charArray({3, 1}, u"x'\t"));
    expectRoundTrip("empty text", vxArray::chars({0, 0}));
}

// Containers add names, indexes and nesting to the values tested above. Empty ones must also keep
// what they have besides elements: a 0 by 0 struct its field names, and a 1 by 3 struct without
// fields its size.
TEST(RoundTrip, ContainersAndStrings) {
    vxArray s = vxArray::structArray({1, 2}, {"name", "data", "flags"});
    s.setFieldAt(0, 0, vxArray::charRow(u"first"));
    s.setFieldAt(0, 1, doubles({2, 2}, {1, 2, 3, 4}));
    s.setFieldAt(0, 2, logicals({1, 2}, {1, 0}));
    s.setFieldAt(1, 0, vxArray::charRow(u"second"));
    // The value of this field is itself a cell, so the statements for its elements have to extend
    // the name of the field with a further index.
    s.setFieldAt(1, 1, cellOf({1, 2}, {vxArray::scalar(1), vxArray::charRow(u"two")}));
    s.setFieldAt(1, 2, vxArray::structArray({0, 0}, {"a", "b"}));
    expectRoundTrip("struct array", s, defaultCutoffs(), "s");
    expectRoundTrip("nested cells",
                    cellOf({2, 2}, {cellOf({1, 1}, {vxArray::scalar(5)}), vxArray::charRow(u"t"), vxArray::cell({0, 0}),
                                    vxArray::structArray({0, 0}, {})}),
                    defaultCutoffs(), "c");
    expectRoundTrip("N-D cell", cellOf({1, 2, 2}, {vxArray::scalar(1), vxArray::scalar(2), vxArray::scalar(3), vxArray::scalar(4)}),
                    defaultCutoffs(), "c");
    vxArray matrixStruct = vxArray::structArray({2, 2}, {"v"});
    // The linear index counts down the columns, so k = 2 is the element in row 1, column 2.
    // Distinct values make swapped subscripts visible.
    for (vxSize k = 0; k < 4; ++k) matrixStruct.setFieldAt(k, 0, vxArray::scalar(double(k)));
    expectRoundTrip("struct matrix", matrixStruct, defaultCutoffs(), "s");
    expectRoundTrip("struct without fields", vxArray::structArray({1, 3}, {}), defaultCutoffs(), "s");
    expectRoundTrip("string scalar", vxArray::stringScalar(u"abc"), defaultCutoffs(), "s");
    vxArray strings = vxArray::stringArray({2, 1});
    strings.mut().mutStrings()[0] = u"one";
    // An empty string is an element in its own right and must not be dropped or turned into a
    // missing value.
    strings.mut().mutStrings()[1] = u"";
    expectRoundTrip("string column", strings, defaultCutoffs(), "s");
}

// Checks that scripts stay valid wherever a line is broken. The exact positions are covered by the
// writer tests; here it only counts that the interpreter reads the continued statements as the
// same value. With " = ", both names exceed half of the default width, which moves the opening
// bracket to the next line.
TEST(RoundTrip, WrappedStatements) {
    const std::string name40(40, 'n'), name48(48, 's');
    std::mt19937_64 g(11);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> r(400);
    for (double& v : r) v = u(g);
    // The same 400 numbers serve as row, column and 4 by 100 matrix, so breaks occur after spaces,
    // after semicolons and inside matrix rows.
    expectRoundTrip("long row", doubles({1, 400}, r));
    expectRoundTrip("long column", doubles({400, 1}, r));
    expectRoundTrip("wide matrix", doubles({4, 100}, r));
    expectRoundTrip("long name row", doubles({1, 50}, std::vector<double>(r.begin(), r.begin() + 50)), defaultCutoffs(),
                    name40);
    // "abc = [" and nine numbers fill exactly 70 columns, so the tenth crosses the width and the
    // closing bracket is left alone on the continuation line. The interpreter must not read that
    // as a further row or element.
    expectRoundTrip("last element crosses", row(std::vector<double>(10, 123456)), defaultCutoffs(), "abc");
    // Here the row ends where the width is crossed: 3 columns of indent, nine numbers with their
    // spaces and the tenth number make 3 + 63 + 6 = 72.
    expectRoundTrip("row end crosses in a matrix", doubles({2, 10}, std::vector<double>(20, 123456)), defaultCutoffs(),
                    "abc");
    vxArray cr = vxArray::numeric(vxSINGLE_CLASS, {1, 60}, true);
    // The 60 complex elements need 120 floats, since real and imaginary parts alternate in
    // storage.
    for (vxSize k = 0; k < 120; ++k) cr.mutableElements<float>()[k] = static_cast<float>(u(g));
    expectRoundTrip("complex single row", cr, defaultCutoffs(), name40);
    vxArray cm = vxArray::numeric(vxDOUBLE_CLASS, {3, 30}, true);
    for (vxSize k = 0; k < 180; ++k) cm.mutableElements<double>()[k] = u(g);
    expectRoundTrip("complex matrix", cm);
    vxArray lr = vxArray::logical({1, 200});
    for (vxSize k = 0; k < 200; ++k) lr.mutableElements<std::uint8_t>()[k] = k % 3 == 0;
    expectRoundTrip("logical row", lr, defaultCutoffs(), name40);
    std::u16string text;
    // A carriage return at every thirteenth position, starting with the first, mixes control
    // characters with the line breaks of the script.
    for (int k = 0; k < 150; ++k) text += char16_t(k % 13 == 0 ? u'\r' : u'a' + k % 26);
    expectRoundTrip("text with controls", vxArray::charRow(text), defaultCutoffs(), name40);
    expectRoundTrip("char column", charArray({40, 1}, text.substr(0, 40)), defaultCutoffs(), name40);
    std::u16string matrixText;
    // Storage runs by columns, so position 120 of the 2 by 61 matrix is row 1, column 61. The
    // carriage return is thus the last character of the long first row.
    for (int k = 0; k < 2 * 61; ++k) matrixText += k == 120 ? u'\r' : char16_t(u'a' + k % 26);
    expectRoundTrip("char matrix with a long row", charArray({2, 61}, matrixText));
    // No element exists, so it is the list of field names that makes this statement long.
    expectRoundTrip("empty struct with many fields",
                    vxArray::structArray({0, 0}, {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"}),
                    defaultCutoffs(), "settings");
    expectRoundTrip("string with a long name", vxArray::stringScalar(u"abc"), defaultCutoffs(), name48);
    expectRoundTrip("N-D with a long name", doubles({2, 2, 2}, {1, 2, 3, 4, 5, 6, 7, 8}), defaultCutoffs(), name40);
    // Bracket or indent takes three of the ten columns in a matrix line, which leaves seven for
    // numbers with far longer fractions. Lines must therefore be allowed to exceed the width, as a
    // number itself cannot be split.
    Cut narrow = defaultCutoffs();
    narrow.maxTextWidth = 10;
    expectRoundTrip("narrow width", doubles({3, 4}, std::vector<double>(r.begin(), r.begin() + 12)), narrow);
}
