// Defaults from the settings tree, the checks on stored values and the exported validators.
#include "DriverFixture.hpp"

#include "driver/CmdLineArguments.hpp"
#include "refhost/services/SettingsStore.hpp"

#include <cmath>

#include <sys/stat.h>

using namespace drivertest;

namespace {

// The opening literal leaves five objects open and the closing one ends all five, so members has
// to be bare key-value pairs joined by commas, without braces of their own.
std::string settingsJson(const std::string& members) {
    return R"({"kalvex":{"desktop":{"workspace":{"savevariablestoscript":{)" + members + "}}}}}";
}

}  // namespace

class SettingsTest : public DriverTest {
protected:
    // Each call writes the same settings.json, so a second call replaces the text of the first. A
    // test can have only one such file in use at a time.
    std::string settingsFile(const std::string& json) {
        const std::string p = path("settings.json");
        writeFile(p, json);
        return p;
    }
};

// A bad stored value is not replaced by a default: the call fails, and the error carries the
// permitted bounds as its arguments.
TEST_F(SettingsTest, InvalidStoredValuesFailEveryCall) {
    using I = std::int64_t;
    struct Case {
        const char* members;
        const char* name;
        std::vector<MessageArg> args;
    };
    // The bounds are inclusive, and a fraction inside them is still refused: 12.5 lies between 1
    // and 10000 but gets the range error, while a fractional dimension has an error of its own.
    // The pair [2, 1] is refused although Using2Dslice is false, so the dimensions are checked
    // whether or not they will be used, and they must ascend.
    const std::vector<Case> cases = {
        {R"("MaximumArraySize": 0)", "SaveVarsValueOutOfRangeError", {std::string("MaximumArraySize"), I{1}, I{10000}}},
        {R"("MaximumArraySize": 12.5)", "SaveVarsValueOutOfRangeError",
         {std::string("MaximumArraySize"), I{1}, I{10000}}},
        {R"("MaximumNestingLevel": 201)", "SaveVarsValueOutOfRangeError",
         {std::string("MaximumNestingLevel"), I{1}, I{200}}},
        {R"("MaximumTextWidth": 300)", "SaveVarsValueOutOfRangeError",
         {std::string("MaximumTextWidth"), I{32}, I{256}}},
        {R"("Using2Dslice": false, "ArrayDimensionsFor2Dslice": [2, 1])",
         "SaveVarsPrefsInvalid2DSliceDimensionNumber", {I{1}, I{32}}},
        {R"("Using2Dslice": true, "ArrayDimensionsFor2Dslice": [1, 33])",
         "SaveVarsPrefsInvalid2DSliceDimensionNumber", {I{1}, I{32}}},
        {R"("ArrayDimensionsFor2Dslice": [1.5, 2])", "SaveVarsArrayDimsNotInteger", {}},
        {R"("ArrayDimensionsFor2Dslice": [1])", "SaveVarsPrefsInvalid2DSliceDimensionNumber", {I{1}, I{32}}},
        // The checks run in the order of the keys: the array size is reported first.
        {R"("MaximumArraySize": -1, "MaximumTextWidth": 1)", "SaveVarsValueOutOfRangeError",
         {std::string("MaximumArraySize"), I{1}, I{10000}}},
    };
    ws().set("a", num(1));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.members);
        // The guard lives for one pass of the loop, so each case is judged under its own settings
        // only.
        kalvex::ScopedSettingsFile settings(settingsFile(settingsJson(c.members)));
        // Even a call whose first input is wrong reports the settings.
        EXPECT_SAVEVARS_ERROR(failure(0, {num(5)}), c.name, c.args);
        // Here the inputs are valid and a variable exists, so the stored value is the one thing
        // left that can make the call fail.
        EXPECT_SAVEVARS_ERROR(failure(0, {txt(path("s.k"))}), c.name, c.args);
    }
}

// Stored values are converted on the way in. Dimensions count from 1 in the settings and from 0 in
// the options, so [2, 3] becomes 1 and 2, and the text width is kept six lower, so 40 becomes 34.
TEST_F(SettingsTest, StoredValuesBecomeTheDefaults) {
    kalvex::ScopedSettingsFile settings(settingsFile(settingsJson(
        R"("MaximumArraySize": 50, "MaximumNestingLevel": 3, "Using2Dslice": true,
           "ArrayDimensionsFor2Dslice": [2, 3], "MaximumTextWidth": 40)")));
    const SaveVars::SaveVarsOptionValues v = SaveVars::readSettingsDefaults();
    EXPECT_EQ(v.arraySizeLimit, 50u);
    EXPECT_EQ(v.nestingLimit, 3u);
    EXPECT_EQ(v.format, SaveVars::MultiDimensionalFormat::Slices2D);
    EXPECT_EQ(v.sliceDim1, 1u);
    EXPECT_EQ(v.sliceDim2, 2u);
    EXPECT_EQ(v.textWidth, 34u);
}

// The pair [2, 3] is valid, so nothing is reported, but with slices switched off it is not carried
// over and both dimensions stay 0.
TEST_F(SettingsTest, SliceDimensionsOnlyWithTwoDimensionalSlices) {
    kalvex::ScopedSettingsFile settings(
        settingsFile(settingsJson(R"("Using2Dslice": false, "ArrayDimensionsFor2Dslice": [2, 3])")));
    const SaveVars::SaveVarsOptionValues v = SaveVars::readSettingsDefaults();
    EXPECT_EQ(v.format, SaveVars::MultiDimensionalFormat::RowVector);
    EXPECT_EQ(v.sliceDim1, 0u);
    EXPECT_EQ(v.sliceDim2, 0u);
}

TEST_F(SettingsTest, UnreadableSettingsWarnAndTheCallGoesOn) {
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here,
    // so a reader that simply opened the file would hang the test.
    ASSERT_EQ(::mkfifo(path("fifo.json").c_str(), 0600), 0);
    // Not JSON; nested deep enough to exhaust a recursive parser; endless; a FIFO that would block.
    writeFile(path("text.json"), "{ this is not json");
    std::string deep;
    for (int i = 0; i < 150000; ++i) deep += "{\"a\":";
    // The braces are balanced, so this text is well-formed JSON and its depth of 150000 objects is
    // the only obstacle.
    writeFile(path("deep.json"), deep + "1" + std::string(150000, '}'));
    for (const std::string& file : {path("text.json"), path("deep.json"), std::string("/dev/zero"), path("fifo.json")}) {
        SCOPED_TRACE(file);
        kalvex::ScopedSettingsFile settings(file);
        // Warnings pile up over the passes, so the count taken here is also the index of the first
        // warning this pass adds.
        const std::size_t before = warnings().size();
        ws().set("a", num(1));
        // Without the removal, a script left by the previous pass would satisfy the existence
        // check below even if this call wrote nothing.
        std::filesystem::remove(path("s.k"));
        save(0, {txt(path("s.k"))});
        // This has to be an assertion that ends the test, because the next line indexes the list
        // at the old size.
        ASSERT_GT(warnings().size(), before);
        EXPECT_EQ(warnings()[before].identifier, "KALVEX:settings:config:ErrorReadingSettingsData");
        EXPECT_TRUE(std::filesystem::exists(path("s.k")));
    }
}

// The validators are called directly, without the driver, a workspace or a settings file. They
// return nothing, so coming back without an exception is what counts as acceptance.
TEST(SettingsValidators, CheckTheCandidateValue) {
    using I = std::int64_t;
    struct Case {
        const char* label;
        void (*validator)(const std::string&, const std::string&, const vxArray*);
        vxArray value;
        const char* error;  // null: accepted
        std::vector<MessageArg> args;
    };
    // Values sit on and just past the bounds, such as 10000 and 10001. NaN needs its own case
    // because it compares false with both bounds, so a test for "too small or too large" alone
    // would let it pass. The pair [2 2] shows that equal dimensions are refused as well.
    const std::vector<Case> cases = {
        {"array size 10000", validateMaximumArraySizeValue, num(10000), nullptr, {}},
        {"array size 10001", validateMaximumArraySizeValue, num(10001), "SaveVarsValueOutOfRangeError",
         {std::string("MaximumArraySize"), I{1}, I{10000}}},
        {"array size 0.5", validateMaximumArraySizeValue, num(0.5), "SaveVarsValueOutOfRangeError",
         {std::string("MaximumArraySize"), I{1}, I{10000}}},
        {"nesting 1", validateMaximumNestingLevel, num(1), nullptr, {}},
        {"nesting NaN", validateMaximumNestingLevel, num(std::nan("")), "SaveVarsValueOutOfRangeError",
         {std::string("MaximumNestingLevel"), I{1}, I{200}}},
        {"text width 32", validateMaximumTextWidth, num(32), nullptr, {}},
        {"text width 257", validateMaximumTextWidth, num(257), "SaveVarsValueOutOfRangeError",
         {std::string("MaximumTextWidth"), I{32}, I{256}}},
        {"dimensions [1 32]", validateArrayDimensions, row({1, 32}), nullptr, {}},
        {"dimensions [2 2]", validateArrayDimensions, row({2, 2}), "SaveVarsPrefsInvalid2DSliceDimensionNumber",
         {I{1}, I{32}}},
        {"dimensions [0 2]", validateArrayDimensions, row({0, 2}), "SaveVarsPrefsInvalid2DSliceDimensionNumber",
         {I{1}, I{32}}},
        {"dimensions [1 2.5]", validateArrayDimensions, row({1, 2.5}), "SaveVarsArrayDimsNotInteger", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        try {
            c.validator("kalvex.desktop.workspace.savevariablestoscript", "key", &c.value);
            // Reached only when the validator did not throw, so it fails for a case that names an
            // error.
            EXPECT_EQ(c.error, nullptr) << "accepted";
        } catch (const HostUserError& e) {
            // Ends the test when an accepted value throws, before the null name could be used as
            // the expected error.
            ASSERT_NE(c.error, nullptr) << e.identifier();
            EXPECT_SAVEVARS_ERROR(e, c.error, c.args);
        }
    }
}
