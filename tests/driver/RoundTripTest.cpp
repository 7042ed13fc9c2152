// The strongest check of the whole call: save a workspace, clear it, run the script, and get
// every variable back bit for bit, whether it was written as code or went to the KVD-file.
#include "DriverFixture.hpp"

#include "tests/support/ScriptRoundTrip.hpp"

#include <cmath>
#include <limits>

using namespace drivertest;

namespace {

std::vector<std::pair<std::string, vxArray>> sampleValues() {
    std::vector<std::pair<std::string, vxArray>> v;
    v.emplace_back("matrix", vxArray::fromDoubles({2, 3}, {1, -2.5, 3e-300, 4e300, -0.0, 1.0 / 3}));
    v.emplace_back("specials", vxArray::fromDoubles({1, 3}, {std::numeric_limits<double>::quiet_NaN(),
                                                            std::numeric_limits<double>::infinity(),
                                                            -std::numeric_limits<double>::infinity()}));
    vxArray cube = vxArray::numeric(vxDOUBLE_CLASS, {2, 2, 2});
    for (int k = 0; k < 8; ++k) cube.mutableElements<double>()[k] = k + 0.5;
    v.emplace_back("cube", cube);
    vxArray bytes = vxArray::numeric(vxINT8_CLASS, {1, 3});
    bytes.mutableElements<std::int8_t>()[0] = -128;
    bytes.mutableElements<std::int8_t>()[2] = 127;
    v.emplace_back("bytes", bytes);
    vxArray big = vxArray::numeric(vxUINT64_CLASS, {1, 1});
    big.mutableElements<std::uint64_t>()[0] = 18446744073709551615ULL;
    v.emplace_back("big", big);
    v.emplace_back("z", vxArray::complexScalar(1.5, -2));
    v.emplace_back("flags", [] {
        vxArray l = vxArray::logical({1, 3});
        l.mutableElements<std::uint8_t>()[1] = 1;
        return l;
    }());
    v.emplace_back("text", vxArray::charRowUtf8("It's a \"test\" 100%"));
    v.emplace_back("empty", vxArray::numeric(vxDOUBLE_CLASS, {0, 0}));
    vxArray s = vxArray::structArray({1, 1}, {"name", "inner"});
    s.setFieldAt(0, 0, vxArray::charRowUtf8("outer"));
    vxArray inner = vxArray::cell({2, 1});
    inner.setCell(0, vxArray::scalar(7));
    inner.setCell(1, vxArray::charRowUtf8("seven"));
    s.setFieldAt(0, 1, inner);
    v.emplace_back("record", s);
    v.emplace_back("handle", vxArray::functionHandle("@sin"));
    v.emplace_back("emptyRow", vxArray::numeric(vxDOUBLE_CLASS, {1, 0}));
    // Text an editor would show otherwise than it runs.
    v.emplace_back("bidi", vxArray::charRow(u"if x \u202E} \u2066else\u2069 \u2028y\u2029 \u202A\u202B\u202C\u202D"));
    return v;
}

}  // namespace

class RoundTripTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        ASSERT_TRUE(kalvex::Runtime::instance().findFunction("run")) << "the host's start-up did not register the interpreter";
    }

    // Saves (those named in toKvdFile to the KVD-file, the others as code), clears, runs the
    // script and compares what comes back.
    void roundTrip(const std::vector<vxArray>& extraInputs, const std::set<std::string>& toKvdFile) {
        const auto values = sampleValues();
        for (const auto& [name, value] : values) ws().set(name, value);
        const std::string script = path("roundtrip.k");
        std::vector<vxArray> inputs{txt(script)};
        inputs.insert(inputs.end(), extraInputs.begin(), extraInputs.end());
        // Saved the way a library does, through the host interface; run as run(script) runs it.
        const auto r = save(2, inputs);
        testsupport::expectWrittenAs(r, values, script, testsupport::inKvdFile(toKvdFile));
        testsupport::clearAndRun(ws(), script);
        testsupport::expectSameVariables(values, ws(), script);
    }
};

// A function handle and a 1x0 row have no code form.
TEST_F(RoundTripTest, EveryValueComesBackBitForBit) { roundTrip({}, {"handle", "emptyRow"}); }

TEST_F(RoundTripTest, WithTwoDimensionalSlicesAndNarrowLines) {
    roundTrip({txt("MultiDimensionalFormat"), row({1, 2}), txt("MaximumTextWidth"), num(32)}, {"handle", "emptyRow"});
}

TEST_F(RoundTripTest, WithSmallLimitsMoreGoesToTheKvdFile) {
    roundTrip({txt("MaximumArraySize"), num(2), txt("MaximumNestingLevel"), num(1), txt("KVDFileVersion"), txt("v7.3")},
              {"handle", "emptyRow", "matrix", "specials", "cube", "bytes", "flags", "text", "record", "bidi"});
}
