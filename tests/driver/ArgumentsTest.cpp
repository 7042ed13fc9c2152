// Argument forms and name/value options of saveVariablesToScript: every refusal with its
// identifier and arguments, and the values the accepted options produce.
#include "DriverFixture.hpp"

#include "driver/CmdLineArguments.hpp"

using namespace drivertest;
using SaveVars::KALVEXSaveVarsCmdLineArguments;
using SaveVars::SaveVarsOptionState;
using SaveVars::SaveVarsOptionValues;

namespace {

// One refused call and the error it must end with.
struct ErrorCase {
    const char* label;
    int nargout;
    // A function rather than a list, because the path of the script is known only once the fixture
    // has set up its folder. Rows that need no valid file name ignore the argument.
    std::function<std::vector<vxArray>(const vxArray& file)> inputs;
    // Written in full because some refusals come under KALVEX:string: and not under the prefix
    // that sv adds.
    std::string identifier;  // full identifier
    // Only as many of the error's arguments are compared as are listed here, so an empty list
    // checks the identifier alone.
    std::vector<MessageArg> args;
};

std::string sv(const char* name) { return std::string("KALVEX:savevars:") + name; }

}  // namespace

// Runs whole calls against a workspace that holds a = 1 and b = 2.
class ArgumentsTest : public DriverTest {
protected:
    void SetUp() override {
        // The base class goes first, since the workspace and the folder used below come from it.
        DriverTest::SetUp();
        ws().set("a", num(1));
        ws().set("b", num(2));
    }
    vxArray file() const { return txt(path("results.k")); }
};

// Makes each refused call, compares its error, and at the end checks that none of them left a file
// behind.
TEST_F(ArgumentsTest, RefusedArgumentFormsAndOptions) {
    using I = std::int64_t;
    // The rows also fix the order of the checks: the output count comes before any input, and a
    // bad option before an empty file name. Positions count from 1 with the file name as the
    // first, and a bad element of the names cell reports the place of the cell: a cell whose only
    // element is absent still gives 2. Missing, repeated and out-of-range options are reported by
    // their stored name, an unknown value with the option as typed. A limit of 10001 is out of
    // range, while 2.5, int32(5) and 1e10 do not count as an integer at all.
    const std::vector<ErrorCase> cases = {
        {"three outputs, before any input is looked at", 3, [](const vxArray&) { return std::vector<vxArray>{num(5)}; },
         sv("SaveVarsTooManyOutputArg"), {}},
        {"no input", 0, [](const vxArray&) { return std::vector<vxArray>{}; }, sv("SaveVarsTooFewInputArg"), {}},
        {"numeric file name", 0, [](const vxArray&) { return std::vector<vxArray>{num(5)}; },
         sv("SaveVarsFirstArgumentMustBeFileName"), {}},
        {"string array of two", 0,
         [](const vxArray&) { return std::vector<vxArray>{vxArray::stringArray({1, 2})}; },
         sv("SaveVarsFirstArgumentMustBeFileName"), {}},
        {"missing string", 0, [](const vxArray&) { return std::vector<vxArray>{missingString()}; },
         sv("SaveVarsFirstArgumentMustBeFileName"), {}},
        {"empty file name, after the options are read", 0,
         [](const vxArray&) { return std::vector<vxArray>{txt(""), txt("SaveMode"), txt("Create")}; },
         sv("SaveVarsFirstArgumentMustBeFileName"), {}},
        {"empty file name with a bad option reports the option", 0,
         [](const vxArray&) { return std::vector<vxArray>{txt(""), txt("SaveMode")}; }, sv("SaveVarsMissingArg"),
         {std::string("SaveMode")}},
        {"number after the file name", 0, [](const vxArray& f) { return std::vector<vxArray>{f, num(5)}; },
         sv("SaveVarsArgumentMustBeCellArrayOrString"), {}},
        {"number in the names cell", 0,
         [](const vxArray& f) { return std::vector<vxArray>{f, cellOf({txt("a"), num(5)})}; },
         sv("SaveVarsInvalidCellArray"), {I{2}}},
        {"absent element in the names cell", 0,
         [](const vxArray& f) { return std::vector<vxArray>{f, vxArray::cell({1, 1})}; },
         sv("SaveVarsInvalidCellArray"), {I{2}}},
        {"number after the names cell", 0,
         [](const vxArray& f) { return std::vector<vxArray>{f, cellOf({txt("a")}), num(5)}; },
         sv("SaveVarsArgDataTypeMismatch"), {I{3}}},
        {"SaveMode with a number", 0,
         [](const vxArray& f) { return std::vector<vxArray>{f, txt("SaveMode"), num(5)}; },
         sv("SaveVarsArgDataTypeMismatch"), {I{3}}},
        {"KVDFileVersion with a missing string, after a name", 0,
         [](const vxArray& f) { return std::vector<vxArray>{f, txt("a"), txt("KVDFileVersion"), missingString()}; },
         sv("SaveVarsArgDataTypeMismatch"), {I{4}}},
        {"two names as texts", 0, [](const vxArray& f) { return std::vector<vxArray>{f, txt("a"), txt("b")}; },
         sv("SaveVarsInvalidSyntax"), {}},
        {"names cell, then a name", 0,
         [](const vxArray& f) { return std::vector<vxArray>{f, cellOf({txt("a")}), txt("b")}; },
         sv("SaveVarsInvalidSyntax"), {}},
        {"option, then a name", 0,
         [](const vxArray& f) { return std::vector<vxArray>{f, txt("SaveMode"), txt("Create"), txt("a")}; },
         sv("SaveVarsInvalidSyntax"), {}},
        {"empty name, then a name", 0, [](const vxArray& f) { return std::vector<vxArray>{f, txt(""), txt("a")}; },
         sv("SaveVarsInvalidSyntax"), {}},
        {"SaveMode last", 0, [](const vxArray& f) { return std::vector<vxArray>{f, txt("SaveMode")}; },
         sv("SaveVarsMissingArg"), {std::string("SaveMode")}},
        {"RegExp last, typed in lower case: the stored name", 0,
         [](const vxArray& f) { return std::vector<vxArray>{f, txt("regexp")}; }, sv("SaveVarsMissingArg"),
         {std::string("RegExp")}},
        {"SaveMode twice", 0,
         [](const vxArray& f) {
             // The second value differs from the first, yet the repetition itself is the error;
             // neither value wins over the other.
             return std::vector<vxArray>{f, txt("SaveMode"), txt("Create"), txt("SaveMode"), txt("Append")};
         },
         sv("SaveVarsPropertySpecifiedMoreThanOnce"), {std::string("SaveMode")}},
        {"MaximumArraySize twice", 0,
         [](const vxArray& f) {
             // Letter case does not make a different option, so the upper-case spelling counts as
             // the second use, and the error gives the stored name.
             return std::vector<vxArray>{f, txt("MaximumArraySize"), num(5), txt("MAXIMUMARRAYSIZE"), num(6)};
         },
         sv("SaveVarsPropertySpecifiedMoreThanOnce"), {std::string("MaximumArraySize")}},
        {"unknown SaveMode value, as typed", 0,
         [](const vxArray& f) { return std::vector<vxArray>{f, txt("savemode"), txt("Merge")}; },
         sv("SaveVarsArgUnknownValue"), {std::string("Merge"), std::string("savemode")}},
        {"unknown version, as typed", 0,
         [](const vxArray& f) { return std::vector<vxArray>{f, txt("KVDFileVersion"), strScalar("v8")}; },
         sv("SaveVarsArgUnknownValue"), {std::string("v8"), std::string("KVDFileVersion")}},
        {"MaximumArraySize 10001", 0,
         [](const vxArray& f) { return std::vector<vxArray>{f, txt("MaximumArraySize"), num(10001)}; },
         sv("SaveVarsValueOutOfRangeError"), {std::string("MaximumArraySize"), I{1}, I{10000}}},
        {"MaximumArraySize 0 in lower case: the stored name", 0,
         [](const vxArray& f) { return std::vector<vxArray>{f, txt("maximumarraysize"), num(0)}; },
         sv("SaveVarsValueOutOfRangeError"), {std::string("MaximumArraySize"), I{1}, I{10000}}},
        {"MaximumArraySize 2.5", 0,
         [](const vxArray& f) { return std::vector<vxArray>{f, txt("MaximumArraySize"), num(2.5)}; },
         sv("SaveVarsMissingCutoffSizeNumber"), {std::string("MaximumArraySize")}},
        {"MaximumArraySize int32(5)", 0,
         [](const vxArray& f) { return std::vector<vxArray>{f, txt("MaximumArraySize"), int32Scalar(5)}; },
         sv("SaveVarsMissingCutoffSizeNumber"), {std::string("MaximumArraySize")}},
        {"MaximumArraySize '5'", 0,
         [](const vxArray& f) { return std::vector<vxArray>{f, txt("MaximumArraySize"), txt("5")}; },
         sv("SaveVarsMissingCutoffSizeNumber"), {std::string("MaximumArraySize")}},
        {"MaximumArraySize 1e10 (beyond a 32-bit integer)", 0,
         [](const vxArray& f) { return std::vector<vxArray>{f, txt("MaximumArraySize"), num(1e10)}; },
         sv("SaveVarsMissingCutoffSizeNumber"), {std::string("MaximumArraySize")}},
        {"MaximumNestingLevel 201", 0,
         [](const vxArray& f) { return std::vector<vxArray>{f, txt("MaximumNestingLevel"), num(201)}; },
         sv("SaveVarsValueOutOfRangeError"), {std::string("MaximumNestingLevel"), I{1}, I{200}}},
        {"MaximumTextWidth 31", 0,
         [](const vxArray& f) { return std::vector<vxArray>{f, txt("MaximumTextWidth"), num(31)}; },
         sv("SaveVarsValueOutOfRangeError"), {std::string("MaximumTextWidth"), I{32}, I{256}}},
        {"MaximumTextWidth 257", 0,
         [](const vxArray& f) { return std::vector<vxArray>{f, txt("MaximumTextWidth"), num(257)}; },
         sv("SaveVarsValueOutOfRangeError"), {std::string("MaximumTextWidth"), I{32}, I{256}}},
        {"format [3 2]", 0,
         [](const vxArray& f) { return std::vector<vxArray>{f, txt("MultiDimensionalFormat"), row({3, 2})}; },
         sv("SaveVarsPrefsInvalid2DSliceDimensionNumber"), {I{1}, I{32}}},
        {"format [1 33]", 0,
         [](const vxArray& f) { return std::vector<vxArray>{f, txt("MultiDimensionalFormat"), row({1, 33})}; },
         sv("SaveVarsPrefsInvalid2DSliceDimensionNumber"), {I{1}, I{32}}},
        {"format [1.5 2]", 0,
         [](const vxArray& f) { return std::vector<vxArray>{f, txt("MultiDimensionalFormat"), row({1.5, 2})}; },
         sv("SaveVarsPrefsInvalid2DSliceDimensionNumber"), {I{1}, I{32}}},
        {"format [1 2 3]", 0,
         [](const vxArray& f) { return std::vector<vxArray>{f, txt("MultiDimensionalFormat"), row({1, 2, 3})}; },
         sv("SaveVarsPrefsDimensionsMustbeTwoIntegers"), {std::string("MultiDimensionalFormat")}},
        {"format 'Columns'", 0,
         [](const vxArray& f) { return std::vector<vxArray>{f, txt("MultiDimensionalFormat"), txt("Columns")}; },
         sv("SaveVarsPrefsMissing2DSliceDimensionNumber"), {std::string("MultiDimensionalFormat")}},
        {"RegExp with a number", 0, [](const vxArray& f) { return std::vector<vxArray>{f, txt("RegExp"), num(5)}; },
         "KALVEX:string:MustBeStringScalarOrCharacterVector", {}},
        {"an abbreviated option is a name, so its number is not text", 0,
         [](const vxArray& f) { return std::vector<vxArray>{f, txt("MaxArraySize"), num(5)}; },
         "KALVEX:string:MustBeStringScalarOrCharacterVector", {}},
        {"missing string where an option name belongs", 0,
         [](const vxArray& f) { return std::vector<vxArray>{f, txt("a"), missingString()}; },
         "KALVEX:string:MissingNotSupported", {}},
        {"a variable named saveVarsKvd", 0,
         [](const vxArray& f) { return std::vector<vxArray>{f, txt("saveVarsKvd")}; },
         sv("SaveVarsNoSaveTempVariables"), {std::string("saveVarsTmp"), std::string("saveVarsKvd")}},
    };
    // The last row names this variable, so it has to exist: the refusal must come from the
    // reserved name and not from a variable that cannot be found.
    ws().set("saveVarsKvd", num(3));
    const vxArray f = file();
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Each row builds its inputs afresh, so no call sees values that an earlier one has used.
        const HostUserError e = failure(c.nargout, c.inputs(f));
        EXPECT_EQ(e.identifier(), c.identifier) << e.text();
        // Both lists are turned into text first, so that a failure prints readable arguments.
        EXPECT_EQ(describeArgs(leadingArgs(e, c.args.size())), describeArgs(c.args));
    }
    // Checked once after the loop, as a file left by any of the calls would still be there.
    EXPECT_EQ(folderEntries(), std::vector<std::string>{}) << "a refused call writes nothing";
}

// The first output lists the variables written as code and the second those that went to the
// KVD-file. A call that asks for fewer outputs still saves but returns fewer lists.
TEST_F(ArgumentsTest, ResultsFollowTheOutputCount) {
    // A function handle is the one value here that ends up in the KVD-file, so f belongs to the
    // second list.
    ws().set("f", vxArray::functionHandle("@sin"));
    EXPECT_TRUE(save(0, {file()}).empty());

    // No names are given, so the whole workspace is saved. With one output, f does not show up at
    // all, because the list that would name it was not asked for.
    const auto one = save(1, {file()});
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(cellTexts(one[0]), (std::vector<std::string>{"a", "b"}));
    // The names stand in a column, one per row.
    EXPECT_EQ(one[0].dims(), (std::vector<vxSize>{2, 1}));

    // Only a is chosen and it is written as code, which leaves the second list empty. It must
    // still be a cell with one column, 0-by-1 rather than 0-by-0.
    const auto two = save(2, {file(), cellOf({txt("a")})});
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(cellTexts(two[0]), std::vector<std::string>{"a"});
    EXPECT_EQ(two[1].dims(), (std::vector<vxSize>{0, 1})) << "an empty list is a 0-by-1 cell";

    // The mirror image: f alone fills the second list and leaves the first one empty with the same
    // 0-by-1 shape.
    const auto kvd = save(2, {file(), txt("f")});
    EXPECT_EQ(kvd[0].dims(), (std::vector<vxSize>{0, 1}));
    EXPECT_EQ(cellTexts(kvd[1]), std::vector<std::string>{"f"});
}

TEST_F(ArgumentsTest, EmptyWorkspaceSelectsNothing) {
    // Takes away the a and b that SetUp has put there. A call without names then has nothing to
    // save, and that is an error rather than an empty script.
    ws().clear();
    EXPECT_SAVEVARS_ERROR(failure(0, {file()}), "SaveVarsNOMatchingVariables");
}

// The option parser on its own: what each accepted option leaves in the values and the state.
class ParseOptionsTest : public ::testing::Test {
protected:
    // Hands the inputs to the parser as an array of pointers. They point into the vector this
    // function owns, so they hold only until it returns; the tests read args, values and state
    // afterwards and never the inputs. The first input stands in the place of the file name, which
    // is why each test begins with a text there.
    void parse(std::vector<vxArray> inputs) {
        std::vector<const vxArray*> in;
        for (const auto& a : inputs) in.push_back(&a);
        SaveVars::parseOptions(1, static_cast<int>(in.size()), in.data(), args, values, state);
    }
    KALVEXSaveVarsCmdLineArguments args;
    // The starting values differ from what most tests ask for, so a changed field shows that the
    // parser wrote it.
    SaveVarsOptionValues values{1000, 20, SaveVars::MultiDimensionalFormat::RowVector, 0, 0, 70};
    SaveVarsOptionState state;
    // Short names for two members of state. They are declared after it, so that they bind to an
    // object that has already been built.
    const std::vector<std::string>& names = state.names;
    const bool& namesGiven = state.namesGiven;
};

// Three options at their limits, followed through to the record that makeCutoffSizes builds from
// the parsed values.
TEST_F(ParseOptionsTest, LimitsReachTheCutoffRecord) {
    parse({txt("f"), txt("maximumarraysize"), num(10000), txt("MaximumNestingLevel"), num(200),
           txt("MaximumTextWidth"), num(32)});
    const auto c = SaveVars::makeCutoffSizes(values);
    // The one array limit sets the element limits of every kind. Characters get twice as many, so
    // 10000 becomes 20000.
    EXPECT_EQ(c.maxLogicalElems, 10000u);
    EXPECT_EQ(c.maxCharElems, 20000u);
    EXPECT_EQ(c.maxNumericElems, 10000u);
    EXPECT_EQ(c.maxStructElems, 10000u);
    EXPECT_EQ(c.maxCellElems, 10000u);
    EXPECT_EQ(c.maxObjectElems, 10000u);
    // The one nesting limit serves structs, cells and objects alike.
    EXPECT_EQ(c.maxStructLevel, 200u);
    EXPECT_EQ(c.maxCellLevel, 200u);
    EXPECT_EQ(c.maxObjectLevel, 200u);
    // The stored width is 6 less than the option: 32 gives 26, and 256 in the next test gives 250.
    EXPECT_EQ(c.maxTextWidth, 26u);
    // No slice format was asked for, so both dimensions keep the 0 they started with.
    EXPECT_EQ(c.sliceDim1, 0u);
    EXPECT_EQ(c.sliceDim2, 0u);
}

TEST_F(ParseOptionsTest, WidestTextAndSliceFormat) {
    parse({txt("f"), txt("MaximumTextWidth"), num(256), txt("MultiDimensionalFormat"), row({2, 3})});
    EXPECT_EQ(values.textWidth, 250u);
    EXPECT_EQ(values.format, SaveVars::MultiDimensionalFormat::Slices2D);
    // The option counts dimensions from 1 and the stored values from 0, so [2 3] becomes 1 and 2.
    EXPECT_EQ(values.sliceDim1, 1u);
    EXPECT_EQ(values.sliceDim2, 2u);
}

TEST_F(ParseOptionsTest, RowVectorOverridesSliceSettings) {
    // Starts from a slice format on purpose. From the fixture's own values, which are already
    // RowVector with zeros, the test would pass even if the option did nothing.
    values.format = SaveVars::MultiDimensionalFormat::Slices2D;
    values.sliceDim1 = 1;
    values.sliceDim2 = 2;
    parse({txt("f"), txt("MultiDimensionalFormat"), strScalar("rowvector")});
    EXPECT_EQ(values.format, SaveVars::MultiDimensionalFormat::RowVector);
    // The slice dimensions must be reset together with the format, or the old 1 and 2 would remain
    // beside RowVector.
    EXPECT_EQ(values.sliceDim1, 0u);
    EXPECT_EQ(values.sliceDim2, 0u);
}

TEST_F(ParseOptionsTest, VersionModeAndPattern) {
    // Option names and their values are typed in mixed letter case, and each must still be
    // recognised.
    parse({txt("f"), txt("KVDFileVersion"), txt("V7.3"), txt("SAVEMODE"), txt("append"), txt("RegExp"), txt("")});
    EXPECT_EQ(state.versionOption, "-v7.3") << "the stored value text, whatever the letter case typed";
    EXPECT_EQ(state.modes.append, 1u);
    // The modes are separate flags and exactly one may be set; a sum of 0 shows that the other two
    // are off.
    EXPECT_EQ(state.modes.create + state.modes.update, 0u);
    EXPECT_TRUE(state.regExp);
    EXPECT_EQ(names, std::vector<std::string>{""}) << "a pattern enters the list even when empty";
    // The pattern shares the list with the names, so namesGiven is what tells the two apart: it
    // stays false here and is true in the next test.
    EXPECT_FALSE(namesGiven);
}

TEST_F(ParseOptionsTest, OneNameThenOptions) {
    // A name may stand between the file name and the options, also as a string scalar. After an
    // option it would be refused, as the table of errors shows.
    parse({txt("f"), strScalar("a"), txt("SaveMode"), txt("Update")});
    EXPECT_EQ(names, std::vector<std::string>{"a"});
    EXPECT_TRUE(namesGiven);
    EXPECT_EQ(state.modes.update, 1u);
}
