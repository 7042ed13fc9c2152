// The round trip through a generated script: save variables with the library, clear them, run
// the script with the interpreter and compare every value bit for bit.
#include "Support.hpp"

#include "refhost/services/Warnings.hpp"
#include "tests/support/ScriptRoundTrip.hpp"

namespace kalvex::testing {
namespace {

class RoundTrip : public InterpTest {
protected:
    void SetUp() override {
        InterpTest::SetUp();
        testsupport::startHostAndLibrary();
        ASSERT_TRUE(Runtime::instance().findFunction("kalvex.io.saveVariablesToScript"))
            << "the library did not register its function";
    }

    // Builds the variables with `setup`, saves them all (those named in toKvdFile to the
    // KVD-file, the others as code), clears, runs the script, compares.
    void roundTrip(const std::string& setup, const std::set<std::string>& toKvdFile = {},
                   const std::vector<vxArray>& options = {}) {
        run(setup);
        WarningCapture quiet;  // the data-file warnings are not what is tested here
        testsupport::expectRoundTrip(ws(), dir.path() + "/saved.k", testsupport::inKvdFile(toKvdFile), options);
    }
    TempFolder dir;
};

TEST_F(RoundTrip, NumbersOfEveryClass) {
    roundTrip(
        "d = [0.1 -0 1e-300 2.5e9 1e6 999999 -1000000 NaN Inf -Inf 1/3 realmax realmin];"
        "m = [1 2 3; 4 5 6]; col = [1; 2; 3];"
        "c = [1+2i 3-4i]; cz = complex(1, -0); cm = complex([1 0], [2 5]);"
        "sg = single([1.5 -2.25 3]); i8 = int8([-128 127]); u8 = uint8(255); i16 = int16([1; -2]);"
        "u16 = uint16([]); i32 = int32(-2147483648); u32 = uint32(4294967295);"
        "i64 = int64([-9223372036854775808 9223372036854775807]); u64 = uint64(18446744073709551615);"
        "e = []; nd = reshape(1:24, 2, 3, 4);");
}

TEST_F(RoundTrip, WrappedAndComplexLayouts) {
    roundTrip(
        "aVariableNameOfFortyCharactersXXXXXXXXXX = 1:40; longRow = (1:60) / 7;"
        "cs = complex(single([1 2; 3 4]), single([5 6; 7 8])); cd = [1+2i 3+4i; 5-6i 7+8i];"
        "ln = reshape(logical([1 0 0 1 1 1 0 0]), 2, 2, 2); chn = reshape('abcdefgh', 2, 2, 2);"
        "cc = {1; 'a'; {}}; sc = struct('k', {1; 2});");
}

TEST_F(RoundTrip, RefusedValuesComeBackFromTheDataFile) {
    // A 0x3 array cannot be written as code: the script loads it into saveVarsKvd and clears that.
    roundTrip("z = zeros(0, 3); a = 1; big = 1:2000;", {"z", "big"});
}

TEST_F(RoundTrip, NumbersInSliceFormat) {
    roundTrip("nd = reshape(1:24, 2, 3, 4); i = int16(reshape(1:8, 2, 2, 2));", {},
              {vxArray::charRowUtf8("MultiDimensionalFormat"), vxArray::fromDoubles({1, 2}, {1, 2})});
}

TEST_F(RoundTrip, LogicalCharAndString) {
    roundTrip(
        "t = true; f = logical([1 0 1]); lm = logical([1 0; 0 1]); le = logical([]);"
        "ch = 'it''s'; nl = ['a' newline 'b']; tab = char(9); cm = ['ab'; 'cd']; ce = '';"
        "long = repmat('abcdefghij', 1, 12); st = \"text\"; u = 'caf\xC3\xA9';");
}

TEST_F(RoundTrip, SparseArrays) {
    roundTrip("sp = sparse([1 0 0; 0 0 7]); sc = sparse([1+2i 0; 0 3]); sl = sparse(logical([1 0; 0 1])); se = sparse([]);");
}

TEST_F(RoundTrip, CellsAndStructs) {
    roundTrip(
        "c = {1, 'a'; [1 2], {2, {3}}}; ce = {}; cn = cell(1, 3);"
        "s.a = 1; s.b.c = 'x'; s.b.d = {1, 2};"
        "sa = struct('v', {1, 2, 3}); se = struct('a', {}, 'b', {}); sm = struct('p', {1, 2; 3, 4});"
        "sn = struct(); sn(3).q = 5; sn(1).q = 1;");
}

}  // namespace
}  // namespace kalvex::testing
