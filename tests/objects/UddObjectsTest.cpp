// UDD objects written by the library: default writing with property temporaries, element
// names of arrays, the refusals, shared and cyclic handles, property groups and the class
// author's customisation methods, CustomAttributes, and round trips of random UDD objects.
#include "api/UddPropertyWriters.hpp"
#include "host/udd.hpp"
#include "tests/driver/RandomValues.hpp"
#include "tests/objects/ObjectsTestSupport.hpp"

#include <random>
#include <tuple>

namespace kalvex::testing {
namespace {

// Every class the tests use is defined once for the whole suite, so a change to a class or helper
// function below can alter the expected script text of several tests. The tests then build small
// objects in the workspace and compare the generated statements exactly, or save, clear and reload
// them through roundTrip.
class UddObjectsTest : public ObjectsTest {
protected:
    static void SetUpTestSuite() {
        ObjectsTest::SetUpTestSuite();
        // nargin counts obj itself, so nargin below 2 means no caller argument: uo.FailCtor(3)
        // succeeds while a bare uo.FailCtor raises the error.
        define("uoFailInit", "function obj = uoFailInit(obj, varargin)\n"
                             "    if nargin < 2, error('uo:needsArg', 'needs an argument'); end\n"
                             "    obj.V = varargin{1};\nend\n");
        // The message text matters: the refusals test looks for 'the sensor is off' in the reason
        // written beside the load line.
        define("uoFailRead", "function v = uoFailRead(obj)\n    error('uo:read', 'the sensor is off');\nend\n");
        // Counts its reads in the log object the reading object holds.
        define("uoLoggedRead", "function v = uoLoggedRead(obj)\n    lg = obj.Log;\n    lg.N = lg.N + 1;\n"
                               "    v = lg.N;\nend\n");
        // The argument is optional, so uo.Args and uo.Args(5) both construct an object; without
        // one V keeps its default 1.
        define("uoArgsInit", "function obj = uoArgsInit(obj, varargin)\n"
                             "    if nargin > 1, obj.V = varargin{1}; end\nend\n");
        // The cell holds one entry per constructor argument, so an object whose V is 5 is written
        // as uo.Args(5).
        define("uoArgs", "function a = uoArgs(obj, s)\n    a = {obj.V};\nend\n");
        // The check on A comes before the first write, so a negative A fails with nothing written
        // by this method. C goes through setC and B is left out on purpose of the output, which
        // lets a test tell this method's text from default writing. It reads C, so an object
        // written through it must have that property.
        define("uoWriteAll", "function uoWriteAll(obj, s)\n    if obj.A < 0, error('uo:neg', 'A is negative'); end\n"
                             "    s.writeComment('all levels');\n"
                             "    s.writeProperty('A', obj.A);\n    s.writeMethodCall('setC', obj.C);\nend\n");
        // The factor of ten marks the output as this method's: the default B of 2 appears as 20,
        // where default writing would give 2.
        define("uoWriteSelf", "function uoWriteSelf(obj, s)\n    s.writeProperty('B', obj.B * 10);\nend\n");
        define("uoSetC", "function obj = uoSetC(obj, c)\n    obj.C = c;\nend\n");
        // The mode is passed to a method call instead of a property assignment, which is what
        // makes the generator name the element the call is made on.
        define("uoWriteMode", "function uoWriteMode(obj, s)\n    s.writeMethodCall('setMode', obj.Mode);\nend\n");
        define("uoSetMode", "function obj = uoSetMode(obj, m)\n    obj.Mode = m;\nend\n");
        define("uoWriteX", "function uoWriteX(obj, s)\n    s.writeProperty('X', obj.X);\nend\n");
        // This Methods row is what makes a class writable as code. uo.Plain leaves it out and is
        // refused, while uo.Plant has no row of its own and gets it from uo.Base.
        const std::string ser = "'serializableForSaveVars', []";
        // Superclasses are defined before the classes that extend them. In the struct(...) form
        // the cells run in parallel, one entry per property: in uo.Node the second entries
        // describe Log, a handle that is not serialised, and the third give Seen the counting
        // getter. An entry of [] sets nothing special for that property, so adding a property
        // means adding an entry to each cell.
        run("defineUDDClass('uo.Base', 'Methods', {" + ser + "});"
            "defineUDDClass('uo.Plant', 'Superclass', 'uo.Base',"
            "  'Properties', {'Gain', 'double', 1; 'Table', 'cell', {}});"
            "defineUDDClass('uo.H', 'Properties', {'V', 'any', 1}, 'Methods', {" + ser + "});"
            "defineUDDClass('uo.Val', 'Handle', false, 'Properties', {'V', 'any', 1}, 'Methods', {" + ser + "});"
            "defineUDDClass('uo.Log', 'Properties', {'N', 'double', 0});"
            "defineUDDClass('uo.Plain', 'Properties', {'V', 'double', 1});"
            "defineUDDClass('uo.LoadObj', 'Properties', {'V', 'double', 1},"
            "  'Methods', {" + ser + "; 'loadobj', @(s) s});"
            "defineUDDClass('uo.FailCtor', 'Constructor', @uoFailInit, 'Methods', {" + ser + "},"
            "  'Properties', struct('Name', {'V', 'Log', 'Seen'}, 'Type', {'double', 'handle', 'double'},"
            "                       'Serialize', {[], false, []}, 'GetFunction', {[], [], @uoLoggedRead}));"
            "defineUDDClass('uo.Node', 'Methods', {" + ser + "},"
            "  'Properties', struct('Name', {'V', 'Log', 'Seen'}, 'Type', {'any', 'handle', 'double'},"
            "                       'Serialize', {[], false, []}, 'GetFunction', {[], [], @uoLoggedRead}));"
            "defineUDDClass('uo.Access', 'Methods', {" + ser + "},"
            "  'Properties', struct('Name', {'Hidden', 'Fixed', 'Sensor', 'Skip', 'Out'},"
            "                       'Type', {'double', 'double', 'double', 'double', 'double'},"
            "                       'Default', {1, 2, 3, 4, 5},"
            "                       'PublicGet', {false, [], [], [], []}, 'PublicSet', {[], false, [], [], []},"
            "                       'GetFunction', {[], [], @uoFailRead, [], []},"
            "                       'Serialize', {[], [], [], false, []}, 'Exclude', {[], [], [], [], true}));"
            "defineUDDClass('uo.Split0', 'Properties', {'A', 'double', 1; 'B', 'double', 2; 'C', 'double', 3},"
            "  'Methods', {" + ser + "});"
            "defineUDDClass('uo.Split', 'Superclass', 'uo.Split0', 'Properties', {'B', 'double', 5; 'D', 'double', 4});"
            "defineUDDClass('uo.Args', 'Constructor', @uoArgsInit, 'Properties', {'V', 'double', 1; 'W', 'double', 2},"
            "  'Methods', {" + ser + "; 'getConstructorArgsForSaveVars', @uoArgs});"
            "defineUDDClass('uo.Lv1', 'Properties', {'A', 'double', 1},"
            "  'Methods', {" + ser + "; 'writeContentsForSaveVars', @uoWriteAll});"
            "defineUDDClass('uo.Lv2', 'Superclass', 'uo.Lv1', 'Properties', {'B', 'double', 2},"
            "  'Methods', {'writeSelfContentsForSaveVars', @uoWriteSelf});"
            "defineUDDClass('uo.Lv3', 'Superclass', 'uo.Lv2', 'Properties', {'C', 'double', 3},"
            "  'Methods', {'setC', @uoSetC});"
            "defineUDDClass('uo.Self1', 'Properties', {'A', 'double', 1}, 'Methods', {" + ser + "});"
            "defineUDDClass('uo.Self2', 'Superclass', 'uo.Self1', 'Properties', {'B', 'double', 2},"
            "  'Methods', {'writeSelfContentsForSaveVars', @uoWriteSelf});"
            "defineUDDClass('uo.Self3', 'Superclass', 'uo.Self2', 'Properties', {'C', 'double', 3});"
            "defineUDDClass('uo.Both', 'Properties', {'A', 'double', 1},"
            "  'Methods', {" + ser + "; 'writeContentsForSaveVars', @uoWriteAll; 'writeSelfContentsForSaveVars', @uoWriteSelf});"
            "defineUDDClass('uo.Mode', 'Handle', false, 'Properties', {'Mode', 'double', 0},"
            "  'Methods', {" + ser + "; 'writeSelfContentsForSaveVars', @uoWriteMode; 'setMode', @uoSetMode});"
            "defineUDDClass('uo.Attr', 'Superclass', 'Vantorel.CustomQGXInfo',"
            "  'Properties', {'CustomAttributes', 'any', []; 'X', 'double', 1},"
            "  'Methods', {" + ser + "; 'writeSelfContentsForSaveVars', @uoWriteX});");
    }
};

TEST_F(UddObjectsTest, DefaultWritingWithATemporaryForACellProperty) {
    // Gain is a scalar and fits in one assignment. Table is a filled 2-by-2 cell, so it is built
    // in saveVarsTmp{1} and assigned whole. Its elements are written column by column: [1 2] sits
    // at row 2, column 1, so it comes before 'a' at row 1, column 2.
    run("u = uo.Plant; u.Gain = 2; u.Table = {1, 'a'; [1 2], 3};");
    EXPECT_EQ(code("u"), lines({"u = uo.Plant;", "u.Gain = 2;", "saveVarsTmp{1} = cell(2, 2);", "saveVarsTmp{1}{1,1} = 1;",
                                "saveVarsTmp{1}{2,1} = [1 2];", "saveVarsTmp{1}{1,2} = 'a';",
                                "saveVarsTmp{1}{2,2} = 3;", "u.Table = saveVarsTmp{1};", "clear saveVarsTmp;"}));
    // Nothing was set on e, yet both properties are expected in the text: default values are
    // written out too.
    run("e = uo.Plant;");
    EXPECT_EQ(code("e"), lines({"e = uo.Plant;", "e.Gain = 1;", "e.Table = {};"})) << "an empty cell in place";
    // A UDD object inside a property, and one inside a cell.
    run("n = uo.Val; n.V = uo.Val; n.V.V = 'in'; c = {uo.Val};");
    // The inner object is completed in the temporary, including its own V, before n.V receives it.
    EXPECT_EQ(code("n"), lines({"n = uo.Val;", "saveVarsTmp{1} = uo.Val;", "saveVarsTmp{1}.V = 'in';",
                                "n.V = saveVarsTmp{1};", "clear saveVarsTmp;"}));
    // An element of a cell can be the target itself, so the object is built directly in c{1} with
    // no temporary.
    EXPECT_EQ(code("c"), lines({"c = cell(1, 1);", "c{1} = uo.Val;", "c{1}.V = 1;"}));
    roundTrip("uddDefault.k", {"u", "e", "n", "c"});
}

TEST_F(UddObjectsTest, ArraysElementByElement) {
    // The targets are the names expected for the elements, in linear order. The first is the bare
    // variable name, because that assignment creates the variable.
    struct Case {
        std::string make;
        std::vector<std::string> targets;
    };
    // A row needs one subscript, the other shapes need all of them. For the 2-by-2 case the column
    // order gives b, b(2, 1), b(1, 2), b(2, 2).
    const Case cases[] = {
        {"b = uo.Val; b(3) = uo.Val;", {"b", "b(2)", "b(3)"}},
        {"b = uo.Val; b(3, 1) = uo.Val;", {"b", "b(2, 1)", "b(3, 1)"}},
        {"b = uo.Val; b(2, 2) = uo.Val;", {"b", "b(2, 1)", "b(1, 2)", "b(2, 2)"}},
        {"b = uo.Val; b(1, 1, 2) = uo.Val;", {"b", "b(1, 1, 2)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.make);
        // Each element stores its own linear index in V, so an element written under the wrong
        // name or in the wrong order shows up in the text.
        run("clear b; " + c.make + " for k = 1:numel(b), b(k).V = k; end");
        std::string expected;
        // k counts from 0 and V from 1, hence k + 1: in the 3-by-1 case the last pair of lines is
        // b(3, 1) = uo.Val; and b(3, 1).V = 3;.
        for (std::size_t k = 0; k < c.targets.size(); ++k)
            expected += c.targets[k] + " = uo.Val;\n" + c.targets[k] + ".V = " + std::to_string(k + 1) + ";\n";
        EXPECT_EQ(code("b"), expected);
        roundTrip("uddArrays.k", {"b"});
    }
}

// A method call on an element of a value array reads that element of the variable: no temporary.
TEST_F(UddObjectsTest, MethodCallsOnElementsNameTheElement) {
    // uo.Mode is a value class, so setMode returns a changed copy and the script must assign it
    // back to the same element.
    run("m = uo.Mode; m(2) = uo.Mode; m(1).Mode = 3; m(2).Mode = 4;");
    const std::string script = roundTrip("uddElementCalls.k", {"m"});
    // The first element is constructed and given its mode while m is still a scalar, so plain m
    // names it; the second exists only after m(2) = uo.Mode has grown the array.
    EXPECT_EQ(body(script), (std::vector<std::string>{"m = uo.Mode;", "m = m.setMode(3);", "m(2) = uo.Mode;",
                                                      "m(2) = m(2).setMode(4);"}))
        << script;
}

TEST_F(UddObjectsTest, RefusalsSendTheVariableToTheKvdFile) {
    run("plain = uo.Plain; inCell = {1, uo.Plain}; loadObj = uo.LoadObj; access = uo.Access;");
    struct Case {
        std::string name;
        std::uint32_t code;
        std::string failedName;
    };
    // failedName gives the place of the refusal, which can lie deeper than the variable: inCell is
    // refused because of inCell{2}, yet the load line still covers the whole of inCell.
    for (const Case& c : {Case{"plain", SaveVars::kUnsupportedClass, "plain"}, Case{"inCell", SaveVars::kUnsupportedClass, "inCell{2}"},
                          Case{"loadObj", SaveVars::kLoadSaveObjDefined, "loadObj"}, Case{"access", SaveVars::kNonPublicProperty, "access"}}) {
        SCOPED_TRACE(c.name);
        const WrittenVariable w = write(c.name);
        EXPECT_FALSE(w.asCode);
        EXPECT_EQ(w.code, c.code);
        EXPECT_EQ(w.failedName, c.failedName);
        // rfind with position 0 can match only at the start, so this is a prefix test: the text
        // must open with the load line, and the explanation after the percent sign is left
        // unchecked.
        EXPECT_EQ(w.text.rfind(c.name + " = saveVarsKvd." + c.name + "; % ", 0), 0u) << w.text;
    }
    // Each property of the access class on its own: not readable, not writable, a read error;
    // one not serialised and one excluded are not looked at.
    struct PropertyCase {
        const char* clear;  // the properties made harmless
        std::uint32_t code;
    };
    // In uo.AccessKeep the unwritable Fixed precedes Sensor, whose getter fails. The code expected
    // for keep is that of Fixed, so a later failure must not replace the first reason.
    // uo.NotOfType declares a cell but its getter returns 5, a value of the wrong type with no
    // error raised.
    run("defineUDDClass('uo.AccessKeep', 'Methods', {'serializableForSaveVars', []},"
        "  'Properties', struct('Name', {'Fixed', 'Sensor'}, 'Type', {'double', 'double'},"
        "                       'PublicSet', {false, []}, 'GetFunction', {[], @uoFailRead}));"
        "keep = uo.AccessKeep;"
        "defineUDDClass('uo.ReadFails', 'Methods', {'serializableForSaveVars', []},"
        "  'Properties', struct('Name', {'Sensor'}, 'Type', {'double'}, 'GetFunction', {@uoFailRead}));"
        "reads = uo.ReadFails;"
        "defineUDDClass('uo.NotOfType', 'Methods', {'serializableForSaveVars', []},"
        "  'Properties', struct('Name', {'Shape'}, 'Type', {'cell'}, 'GetFunction', {@(obj) 5}));"
        "mistyped = uo.NotOfType;");
    EXPECT_EQ(write("keep").code, SaveVars::kNonPublicProperty) << "not writable: refused, the next property still read";
    // A read error, and a value read that is not of the property's data type.
    for (const auto& [var, property, detail] :
         {std::tuple<std::string, std::string, std::string>{"reads", "Sensor", "the sensor is off"},
          {"mistyped", "Shape", "the value does not convert to its data type"}}) {
        SCOPED_TRACE(var);
        const WrittenVariable w = write(var);
        EXPECT_EQ(w.code, SaveVars::kPropertyValueError);
        EXPECT_EQ(w.failedName, var);
        // The expected sentence is composed from the message catalogue with property, variable and
        // detail filled in, so rewording the catalogue entry does not break the test.
        EXPECT_NE(w.text.find(SaveVars::catalogueText("SaveVarsStreamPropValueGetError", {property, var, detail})),
                  std::string::npos)
            << w.text;
    }
    WarningCapture quiet;
    // roundTrip expects code unless told otherwise, so the same names are passed again as the ones
    // that belong in the KVD file. The variables must still come back identical from there.
    roundTrip("uddRefused.k", {"plain", "inCell", "loadObj", "access", "keep"},
              testsupport::inKvdFile({"plain", "inCell", "loadObj", "access", "keep"}));
}

TEST_F(UddObjectsTest, AFailingConstructorStillHasItsPropertiesProcessed) {
    // The argument 3 lets the test build the object, but the class supplies no constructor
    // arguments for saving, so the generator's own construction fails. Log must be set first,
    // because the getter of Seen counts its reads there: N going from 0 to 1 shows that the
    // properties were still processed.
    run("f = uo.FailCtor(3); f.Log = uo.Log;");
    const WrittenVariable w = write("f");
    EXPECT_EQ(w.code, SaveVars::kConstructionFailed);
    EXPECT_EQ(num("f.Log.N"), 1) << "the logged property was read once";
    run("f.Log = [];");
}

TEST_F(UddObjectsTest, SharedHandlesAreWrittenAgainAndReported) {
    // One handle ends up in five places: h, both elements of r and both cells of c. The script
    // constructs a separate object for each, so the sharing is lost on reload, which is what the
    // warning tells the user.
    run("h = uo.H; h.V = 4; r = h; r(2) = h; c = {h, h};");
    EXPECT_EQ(code("r"), lines({"r = uo.H;", "r.V = 4;", "r(2) = uo.H;", "r(2).V = 4;"}));
    WarningCapture capture;
    roundTrip("uddShared.k", {"h", "r", "c"});
    // The warnings are grouped by object, so five uses of one handle give a single warning that
    // lists all five places. The capture starts after code("r"), which keeps that call out of the
    // count.
    ASSERT_EQ(capture.warnings().size(), 1u);
    EXPECT_EQ(capture.warnings()[0].identifier, "KALVEX:savevars:SaveVarsSharedReferences");
    EXPECT_NE(capture.warnings()[0].text.find("uo.H by variable(s): 'h' 'r' 'r(2)' 'c{1}' 'c{2}'"), std::string::npos)
        << capture.warnings()[0].text;
}

TEST_F(UddObjectsTest, ACycleIsRefusedAndEndsTheArrayAsInTheClassSystem) {
    run("h = uo.H; h.V = h;");
    const WrittenVariable w = write("h");
    EXPECT_EQ(w.code, SaveVars::kCyclicReference);
    // The message names h.V, the place where the object is met again while it is still being
    // written, and the load line replaces any statements for h.
    EXPECT_EQ(w.text, "h = saveVarsKvd.h; % <1x1 uo.H> " + SaveVars::catalogueText("SaveVarsCyclicRef", {"h.V"}) + "\n");
    // The inner array meets the cycle at its first element and stops, as an array of the class
    // system does: its second element is not visited, so its logged property is never read.
    run("g = uo.Node; g.Log = uo.Log; k = uo.Node; k.Log = uo.Log; inner = k; inner(2) = g; k.V = inner;");
    // inner(1) is k itself, so k.V closes the cycle at its first element, reported by the bare
    // name k.V and not as k.V(1).
    const WrittenVariable wk = write("k");
    EXPECT_EQ(wk.code, SaveVars::kCyclicReference);
    EXPECT_EQ(wk.failedName, "k.V");
    // Visiting inner(2) would read Seen of g and raise this count to 1.
    EXPECT_EQ(num("g.Log.N"), 0);
    // Side by side is no cycle.
    run("s = uo.H; pair = {s, s};");
    // The same handle twice in one cell is sharing: neither use lies inside the other, so the
    // variable is still written as code.
    EXPECT_TRUE(write("pair").asCode);
    // h holds itself and k holds itself through the array in V; emptying the properties breaks
    // both cycles.
    run("h.V = []; k.V = []; g.Log = [];");
}

TEST_F(UddObjectsTest, LimitsOnNestingAndOnObjectsWrittenAgain) {
    SaveVarsTypeForVarStream::CutoffSizeStruct limits;
    {
        // A throwaway generator supplies the default limits, which setCutOffSizes() has to fill in
        // before they are read. The test then changes maxObjectLevel alone.
        SaveVars::SaveVarsStream g;
        g.setCutOffSizes();
        limits = g.getCutOffSizes();
    }
    limits.maxObjectLevel = 2;
    run("n = uo.Val; n.V = uo.Val;");
    // n is level 1 and n.V level 2, which just meets the limit of 2; the object added at n.V.V is
    // level 3 and is refused.
    EXPECT_TRUE(write("n", &limits).asCode);
    run("n.V.V = uo.Val;");
    const WrittenVariable deep = write("n", &limits);
    EXPECT_EQ(deep.code, SaveVars::kTooManyLevels);
    EXPECT_EQ(deep.failedName, "n.V.V");
    // Each pass wraps the previous object twice, so 15 distinct objects stand for 1 + 2 + 4 + ...
    // + 16384 = 32767 written ones, because a shared handle is written again at each use. A limit
    // on distinct objects would not stop this.
    run("g = uo.H; for k = 1:14, t = uo.H; t.V = {g, g}; g = t; end");
    const WrittenVariable graph = write("g");
    EXPECT_EQ(graph.code, SaveVars::kTooManyElements);
    // The short text shows that the statements generated before the limit was hit are dropped in
    // favour of the load line.
    EXPECT_LT(graph.text.size(), 500u);
}

TEST_F(UddObjectsTest, InstancePropertiesAreReportedAndNeverWritten) {
    // The extra property belongs to the object p and not to uo.Val, so q, made from the same class
    // afterwards, must not be reported.
    run("p = uo.Val; addUDDInstanceProperty(p, 'Note', 'string', 'x'); q = uo.Val;");
    const WrittenVariable w = write("p");
    EXPECT_EQ(w.runTime, std::vector<std::string>{"p"});
    EXPECT_EQ(w.text, lines({"p = uo.Val;", "p.V = 1;"}));
    EXPECT_TRUE(write("q").runTime.empty());
}

TEST_F(UddObjectsTest, PropertyGroupsAndTheCustomisationMethods) {
    // The redeclared B splits the superclass's properties into two groups.
    run("sp = uo.Split;");
    // B is declared between A and C in uo.Split0 and again in uo.Split, and such a redeclaration
    // is refused as a whole.
    EXPECT_EQ(write("sp").code, SaveVars::kRedefinedProperty);
    // writeContentsForSaveVars of an ancestor of the last group's class: one call through the
    // last group's class covers every group.
    run("l3 = uo.Lv3; l3.A = 7; l3.C = 9;");
    // uo.Lv3 is a handle class, so l3.setC(9) needs no assignment back. The self-contents method
    // of uo.Lv2 is not used here, or B would appear as 20.
    EXPECT_EQ(code("l3"), lines({"l3 = uo.Lv3;", "% all levels", "l3.A = 7;", "l3.setC(9);"}));
    // writeSelfContentsForSaveVars for its own group only.
    run("s3 = uo.Self3;");
    // Only B comes from the class author's method, as 2 * 10; A and C are written by default with
    // their own values.
    EXPECT_EQ(code("s3"), lines({"s3 = uo.Self3;", "s3.A = 1;", "s3.B = 20;", "s3.C = 3;"}));
    // Constructor arguments from the class author.
    run("a = uo.Args; a.V = 5;");
    // V is passed to the constructor and then assigned again: supplying constructor arguments does
    // not take a property out of the default writing.
    EXPECT_EQ(code("a"), lines({"a = uo.Args(5);", "a.V = 5;", "a.W = 2;"}));
    // CustomAttributes goes with Vantorel.CustomQGXInfo, so it is written by default although
    // the class's own method writes only X.
    run("at = uo.Attr; at.CustomAttributes = 'tag'; at.X = 3;");
    EXPECT_EQ(code("at"), lines({"at = uo.Attr;", "at.CustomAttributes = 'tag';", "at.X = 3;"}));
    // s3 is left out because its B is written as 20 and could not come back as 2. l3 can take part
    // although its B is not written, since B still has the default 2.
    roundTrip("uddGroups.k", {"l3", "a", "at"});
    // The one call goes through the last group's class, which inherits the method.
    run("l3bad = uo.Lv3; l3bad.A = -1;");
    {
        WarningCapture capture;
        // A is -1, so uoWriteAll raises its error; the variable is refused with a customisation
        // code and a warning.
        EXPECT_EQ(write("l3bad").code, SaveVars::kCustomizationError);
        ASSERT_EQ(capture.warnings().size(), 1u);
        EXPECT_NE(capture.warnings()[0].text.find("'uo.Lv3.writeContentsForSaveVars'"), std::string::npos)
            << capture.warnings()[0].text;
    }
    // Both contents methods in the class where the walk stops end the call.
    run("both = uo.Both;");
    // Unlike the refusals, which move one variable to the KVD file, this conflict raises an error
    // from the save call itself.
    EXPECT_EQ(errorOf("kalvex.io.saveVariablesToScript('" + folder() + "/uddBoth.k', 'both');"),
              "KALVEX:savevars:SaveVarsDefinedMutuallyExclusiveMethodsError");
}

}  // namespace
}  // namespace kalvex::testing
