// The strongest check of the built-in functions: values whose scripts call them (zeros with a
// class, false, cell, struct in all its forms, reshape, complex, sparse, logical, char, the
// integer classes, newline, convertCharsToStrings) are saved as code, the workspace is cleared,
// the script is run, and every value must come back bit for bit.
#include "tests/support/ScratchFolder.hpp"
#include "tests/support/TextFiles.hpp"
#include "Helpers.hpp"

#include "refhost/services/Warnings.hpp"
#include "tests/support/ScriptRoundTrip.hpp"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include <unistd.h>

using namespace bt;

namespace {

// Builds one fixed list of named values and sends it through a save, clear, run and compare cycle
// once per test. The helpers fill arrays directly from flat lists in column-major order, and
// values() gives each array the name under which it enters the workspace. The fixture starts the
// host and the library once, then gives each test an empty base workspace and a scratch folder for
// the script. The tests share all of this and differ only in the save options they pass to
// roundTrip.
template <class T> vxArray complexTyped(vxClassID cls, std::vector<vxSize> dims, const std::vector<T>& interleaved) {
    vxArray a = vxArray::numeric(cls, std::move(dims), true);
    // The copy length comes from the list alone, so the list must hold exactly two numbers, real
    // then imaginary, for each element of dims. The {1, 2, 2} cube below has four elements and
    // passes eight numbers.
    std::memcpy(a.mut().bytes.data(), interleaved.data(), interleaved.size() * sizeof(T));
    return a;
}

vxArray chars(std::vector<vxSize> dims, const std::u16string& units) {
    vxArray c = vxArray::chars(std::move(dims));
    // Each character is one 2-byte UTF-16 unit, so the product of dims must equal units.size().
    std::memcpy(c.mut().bytes.data(), units.data(), units.size() * 2);
    return c;
}

vxArray strings(std::vector<vxSize> dims, const std::vector<std::u16string>& v) {
    vxArray s = vxArray::stringArray(std::move(dims));
    // String elements are objects rather than raw bytes, so they are assigned one by one. The list
    // must not be longer than the array.
    for (std::size_t i = 0; i < v.size(); ++i) s.mut().mutStrings()[i] = v[i];
    return s;
}

// Goes through the built-in, which finds the nonzeros itself. The index arrays then need not be
// written by hand.
vxArray sparseOf(const vxArray& full) { return call("sparse", {full}); }

// The names become workspace variables, so they must be valid identifiers and differ from each
// other; a repeated name would replace the earlier value and drop it from the check.
std::vector<std::pair<std::string, vxArray>> values() {
    std::vector<std::pair<std::string, vxArray>> v;
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // N-D arrays of several classes (reshape in one layout, zeros/false/char(zeros) in the other).
    v.emplace_back("cubeInt16", typed<std::int16_t>(vxINT16_CLASS, {2, 2, 2}, {1, -2, 3, 4, 5, 6, 7, -32768}));
    // NaN and -0.0 are here because == cannot check them: NaN differs from itself and -0.0 equals
    // 0.
    v.emplace_back("cubeDouble", mat({2, 1, 3}, {0.5, -0.0, nan, inf, 1e-300, 7}));
    v.emplace_back("cubeLogical", lg({2, 2, 2}, {1, 0, 0, 1, 1, 1, 0, 0}));
    v.emplace_back("cubeChar", chars({2, 2, 2}, u"abcd\nfgh"));
    v.emplace_back("cubeComplex", complexTyped<double>(vxDOUBLE_CLASS, {1, 2, 2}, {1, 2, 0, 1, 3, 0, 4, -0.0}));
    // Complex forms.
    v.emplace_back("zeroImag", vxArray::complexScalar(3, 0));
    // The sign of the imaginary zero is the only thing under test, and it shows only when bits are
    // compared.
    v.emplace_back("minusZeroImag", vxArray::complexScalar(1, -0.0));
    v.emplace_back("zeroReal", complexTyped<double>(vxDOUBLE_CLASS, {1, 2}, {1, 2, 0, 5}));
    // Column-major pairs: the rows are 1+5i, 2+6i and 3+7i, 4+8i.
    v.emplace_back("singleMatrix", complexTyped<float>(vxSINGLE_CLASS, {2, 2}, {1, 5, 3, 7, 2, 6, 4, 8}));
    // The int64 minimum has no positive counterpart: its magnitude, 9223372036854775808, is one
    // above the maximum. The zero imaginary part must still leave the value complex.
    v.emplace_back("int64Complex", complexTyped<std::int64_t>(vxINT64_CLASS, {1, 1}, {std::numeric_limits<std::int64_t>::min(), 0}));
    // 64-bit extremes.
    v.emplace_back("int64s", typed<std::int64_t>(vxINT64_CLASS, {1, 3},
                                                 {std::numeric_limits<std::int64_t>::min(), -1, std::numeric_limits<std::int64_t>::max()}));
    // The uint64 maximum has no exact double, so a detour through double would change it.
    v.emplace_back("uint64s", typed<std::uint64_t>(vxUINT64_CLASS, {2, 1}, {0, std::numeric_limits<std::uint64_t>::max()}));
    v.emplace_back("uint8s", typed<std::uint8_t>(vxUINT8_CLASS, {1, 2}, {0, 255}));
    v.emplace_back("singles", typed<float>(vxSINGLE_CLASS, {1, 3}, {0.1f, -7, std::numeric_limits<float>::max()}));
    // Sparse forms.
    v.emplace_back("sparseReal", sparseOf(mat({3, 4}, {5, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 0})));
    // Built by hand in compressed-column form. Column k owns the entries from jc[k] up to
    // jc[k+1]-1, so jc has one item more than there are columns. Here entry 0 is 1+2i at row 0,
    // column 0, and entry 1 is 3+0i at row 1, column 1.
    v.emplace_back("sparseComplex", [] {
        vxArray s = vxArray::sparseMatrix(vxDOUBLE_CLASS, 2, 2, 2, true);
        auto& d = s.mut();
        d.mutIr() = {0, 1};
        d.mutJc() = {0, 1, 2};
        double vals[] = {1, 2, 3, 0};
        std::memcpy(d.bytes.data(), vals, sizeof vals);
        return s;
    }());
    v.emplace_back("sparseLogical", sparseOf(lg({3, 3}, {1, 0, 0, 0, 0, 1, 0, 0, 0})));
    // With no entries stored, the 2-by-3 size is all that tells this value from the next one.
    v.emplace_back("sparseNone", vxArray::sparseMatrix(vxDOUBLE_CLASS, 2, 3, 0));
    v.emplace_back("sparseEmpty", vxArray::sparseMatrix(vxDOUBLE_CLASS, 0, 0, 0));
    v.emplace_back("sparseLogicalEmpty", vxArray::sparseMatrix(vxLOGICAL_CLASS, 0, 0, 0));
    // Empty values.
    v.emplace_back("emptyDouble", empty());
    v.emplace_back("emptyInt8", vxArray::numeric(vxINT8_CLASS, {0, 0}));
    v.emplace_back("emptyLogical", lg({0, 0}, {}));
    v.emplace_back("emptyChar", vxArray::chars({0, 0}));
    v.emplace_back("emptyCell", vxArray::cell({0, 0}));
    v.emplace_back("emptyStructNoFields", vxArray::structArray({0, 0}, {}));
    // There are no elements to carry the field names, so the names must be saved by themselves.
    v.emplace_back("emptyStructFields", vxArray::structArray({0, 0}, {"a", "b"}));
    // Cells with absent elements.
    v.emplace_back("cellAbsent", vxArray::cell({1, 3}));
    // Of the four elements only 0 and 2 are set. Elements 1 and 3 are absent, and so is the second
    // element of the inner cell.
    v.emplace_back("cellMixed", [] {
        vxArray c = vxArray::cell({2, 1, 2});
        c.setCell(0, num(1));
        c.setCell(2, cellOf({1, 2}, {str("in"), vxArray()}));
        return c;
    }());
    // Struct forms.
    v.emplace_back("structNoFields", vxArray::structArray({1, 3}, {}));
    v.emplace_back("structAbsent", [] {
        // Absent values after the first element stay absent (the script never assigns them).
        vxArray s = vxArray::structArray({1, 3}, {"a", "b"});
        // The arguments are element, then field, both counted from zero. Element 1 gets only b and
        // element 2 only a.
        s.setFieldAt(0, 0, num(1));
        s.setFieldAt(0, 1, num(2));
        s.setFieldAt(1, 1, str("only b"));
        s.setFieldAt(2, 0, num(3));
        return s;
    }());
    v.emplace_back("structGrid", [] {
        vxArray s = vxArray::structArray({2, 2}, {"x"});
        for (int k = 0; k < 4; ++k) s.setFieldAt(k, 0, num(k));
        vxArray inner = vxArray::structArray({1, 1}, {"deep"});
        inner.setFieldAt(0, 0, vxArray::cell({0, 0}));
        // Replaces the number 3 set by the loop, so x mixes numbers with a nested struct.
        s.setFieldAt(3, 0, inner);
        return s;
    }());
    // Text.
    v.emplace_back("textControl", vxArray::charRow(u"a\nb\tc'd"));
    // Filled by columns, so the line break lands in row 2, column 1, and the rows are "ab" and
    // "\nc".
    v.emplace_back("textMatrix", chars({2, 2}, u"a\nbc"));
    v.emplace_back("textColumn", chars({2, 1}, u"xy"));
    v.emplace_back("stringScalar", sstr(u"abc"));
    v.emplace_back("stringEmpty", sstr(u""));
    v.emplace_back("stringArray", strings({2, 2}, {u"w", u"", u"line\nbreak", u"\u00e9t\u00e9"}));
    v.emplace_back("stringNone", vxArray::stringArray({0, 0}));
    v.emplace_back("flag", lg({1, 1}, {1}));
    return v;
}

class RoundTrip : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        testsupport::startHostAndLibrary();
    }

    void SetUp() override {
        // A fatal failure in SetUp skips the test body, so a missing registration is reported here
        // by its cause and not as a failed comparison.
        ASSERT_TRUE(kalvex::Runtime::instance().findFunction("run")) << "the host's start-up did not register the interpreter";
        ASSERT_TRUE(kalvex::Runtime::instance().findFunction("kalvex.io.saveVariablesToScript"))
            << "the library did not register its function";
        folder_ = testsupport::makeScratchFolder("builtins-roundtrip");
        // The base workspace belongs to the process-wide runtime, so variables left by an earlier
        // test would otherwise join the save.
        ws().clear();
    }

    void TearDown() override {
        ws().clear();
        testsupport::removeScratchFolder(folder_);
    }

    static kalvex::Workspace& ws() { return kalvex::Runtime::instance().base(); }

    void roundTrip(const std::vector<vxArray>& options) {
        // Must outlive the whole cycle so that it covers warnings from both saving and running.
        // They are collected but not checked.
        kalvex::WarningCapture quiet;
        const auto vals = values();
        for (const auto& [name, value] : vals) ws().set(name, value);
        const std::string script = folder_ + "/values.k";
        // Everything here is written as code, so the script alone must rebuild it.
        testsupport::expectRoundTrip(ws(), script, testsupport::allAsCode(), options);
    }

    std::string folder_;
};

}  // namespace

TEST_F(RoundTrip, RowVectorLayout) { roundTrip({}); }

TEST_F(RoundTrip, SliceLayoutAndNarrowLines) {
    // Options are a flat list in which each name is followed by its value. At a width of 32 long
    // rows cannot stay on one line: the int64 minimum alone takes 20 characters.
    roundTrip({str("MultiDimensionalFormat"), row({1, 2}), str("MaximumTextWidth"), num(32)});
}

TEST_F(RoundTrip, SlicesAcrossOtherDimensions) { roundTrip({str("MultiDimensionalFormat"), row({1, 3})}); }
