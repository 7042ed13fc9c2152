// Class-system objects written by default: the construction statement, the properties class
// level by class level, property temporaries, the refusals, object arrays, enumerations,
// shared and cyclic handles, and the limits.
#include "refhost/core/HostQueries.hpp"
#include "tests/objects/ObjectsTestSupport.hpp"

namespace kalvex::testing {
namespace {

// Spliced into the classdef texts below as the superclass. OwPlain leaves it out and is refused as
// an unsupported class, while the enumeration OwColor needs no such superclass to be written.
const std::string kSerializable = "kalvex.io.savevars.internal.Serializable";

class DefaultObjectsTest : public ObjectsTest {
protected:
    // A static method here hides the one in the base fixture, so the base setup has to be called
    // by name, and before the first define.
    static void SetUpTestSuite() {
        ObjectsTest::SetUpTestSuite();
        // One property of each kind. s has no default, and d is computed from x on each read, so a
        // line assigning it would have no stored value to restore.
        define("OwPt", "classdef OwPt < " + kSerializable + "\n"
               "    properties\n        x = 1\n        y = [1 2 3]\n        s\n    end\n"
               "    properties (Transient)\n        cache = 5\n    end\n"
               "    properties (Dependent)\n        d\n    end\n"
               "    properties (Constant)\n        K = 3\n    end\n"
               "    methods\n        function v = get.d(obj)\n            v = obj.x * 2;\n        end\n    end\n"
               "end\n");
        define("OwBase", "classdef OwBase < " + kSerializable + "\n    properties\n        b = 'base'\n    end\nend\n");
        // Names only OwBase as its superclass; being serializable is inherited through it, not
        // stated again.
        define("OwSub", "classdef OwSub < OwBase\n    properties\n        own = 2\n    end\nend\n");
        define("OwV", "classdef OwV < " + kSerializable + "\n    properties\n        v = 1\n    end\nend\n");
        define("OwPlain", "classdef OwPlain\n    properties\n        v = 1\n    end\nend\n");
        // The written script constructs with no arguments, as in "p = OwPt;". This constructor
        // raises an error in that case, so an object made with OwFailCtor(3) is valid but cannot
        // be rebuilt by code.
        define("OwFailCtor", "classdef OwFailCtor < " + kSerializable + "\n"
               "    properties\n        v = 1\n    end\n"
               "    methods\n        function obj = OwFailCtor(v)\n"
               "            if nargin == 0\n                error('ow:needsArg', 'needs an argument');\n            end\n"
               "            obj.v = v;\n        end\n    end\nend\n");
        // Here loadobj returns its input unchanged, so the refusal can only come from the method
        // being defined, not from what it does.
        define("OwLoadObj", "classdef OwLoadObj < " + kSerializable + "\n"
               "    properties\n        v = 1\n    end\n"
               "    methods (Static)\n        function obj = loadobj(s)\n            obj = s;\n        end\n    end\nend\n");
        // With private SetAccess an assignment to z from a script would fail, although its value
        // can be read.
        define("OwPrivSet", "classdef OwPrivSet < " + kSerializable + "\n"
               "    properties (SetAccess = private)\n        z = 1\n    end\nend\n");
        define("OwH", "classdef OwH < handle & " + kSerializable + "\n    properties\n        v = 1\n    end\nend\n");
        // Counts its constructions in a handle that all its objects share.
        define("OwLog", "classdef OwLog < handle\n    properties\n        n = 0\n    end\nend\n");
        // Log is Constant and holds a handle, so lg refers to the one OwLog of the class and the
        // increment lasts after the constructor returns. If OwLog were a value class, only the
        // local copy in lg would change.
        define("OwCount", "classdef OwCount < handle & " + kSerializable + "\n"
               "    properties\n        v = 1\n    end\n"
               "    properties (Constant)\n        Log = OwLog\n    end\n"
               "    methods\n        function obj = OwCount()\n            lg = OwCount.Log;\n"
               "            lg.n = lg.n + 1;\n        end\n    end\nend\n");
        define("OwNest", "classdef OwNest < " + kSerializable + "\n    properties\n        inner\n    end\nend\n");
        define("OwColor", "classdef OwColor\n    enumeration\n        red, green, blue\n    end\nend\n");
    }
};

TEST_F(DefaultObjectsTest, PropertiesOfEachLevelWithTemporariesForContainers) {
    run("p = OwPt; p.s = struct('a', 5);");
    // x and y are written although they still hold their defaults. The struct is built up in a
    // saveVarsTmp cell, assigned to p.s as a whole, and the temporary is cleared at the end so
    // that it does not stay in the caller's workspace.
    EXPECT_EQ(code("p"), lines({"p = OwPt;", "p.x = 1;", "p.y = [1 2 3];", "saveVarsTmp{1} = struct;",
                                "saveVarsTmp{1}.a = 5;", "p.s = saveVarsTmp{1};", "clear saveVarsTmp;"}))
        << "Transient, Dependent and Constant properties are skipped";
    run("p.s = {};");
    EXPECT_EQ(code("p"), lines({"p = OwPt;", "p.x = 1;", "p.y = [1 2 3];", "p.s = {};"})) << "an empty cell in place";
    run("q = OwSub; q.b = 'changed';");
    EXPECT_EQ(code("q"), lines({"q = OwSub;", "q.b = 'changed';", "q.own = 2;"})) << "the superclass level first";
    run("n = OwNest; n.inner = OwV; n.inner.v = 7; c = {n};");
    // The object in the cell is constructed in place as c{1}. The object held by its property is
    // finished in the temporary first, and only then assigned to c{1}.inner.
    EXPECT_EQ(code("c"), lines({"c = cell(1, 1);", "c{1} = OwNest;", "saveVarsTmp{1} = OwV;", "saveVarsTmp{1}.v = 7;",
                                "c{1}.inner = saveVarsTmp{1};", "clear saveVarsTmp;"}));
    // A 1x2 struct array and an integer class: the text is not pinned for these, only that the
    // values survive saving and loading.
    run("p.s = struct('a', {1, 2}); p.x = int8(4);");
    roundTrip("props.k", {"p", "q", "c"});
}

TEST_F(DefaultObjectsTest, RefusalsSendTheVariableToTheKvdFile) {
    run("plain = OwPlain; inCell = {1, OwPlain}; failing = OwFailCtor(3); withLoadObj = OwLoadObj;"
        " privateSet = OwPrivSet;");
    // failedName is the path of the part that was refused, and prefix is the size and class shown
    // for the whole variable. They differ for inCell, where element 2 is refused but the comment
    // describes a 1x2 cell.
    struct Case {
        std::string name;
        std::uint32_t code;
        std::string failedName;
        std::string prefix;
    };
    for (const Case& c : {Case{"plain", SaveVars::kUnsupportedClass, "plain", "<1x1 OwPlain>"}, Case{"inCell", SaveVars::kUnsupportedClass, "inCell{2}", "<1x2 cell>"},
                          Case{"failing", SaveVars::kConstructionFailed, "failing", "<1x1 OwFailCtor>"},
                          Case{"withLoadObj", SaveVars::kLoadSaveObjDefined, "withLoadObj", "<1x1 OwLoadObj>"},
                          Case{"privateSet", SaveVars::kNonPublicProperty, "privateSet", "<1x1 OwPrivSet>"}}) {
        SCOPED_TRACE(c.name);
        const WrittenVariable w = write(c.name);
        EXPECT_FALSE(w.asCode);
        EXPECT_EQ(w.code, c.code);
        EXPECT_EQ(w.failedName, c.failedName);
        // The short message is used when the variable itself is refused. When the fault lies
        // deeper, the message also carries the path, as with inCell{2}.
        const std::string expectedText = c.failedName == c.name
                                             ? SaveVars::catalogueText("SaveVarsUnsupportedClass")
                                             : SaveVars::catalogueText("SaveVarsUnsupportedClassAt", {c.failedName});
        EXPECT_EQ(w.text, c.name + " = saveVarsKvd." + c.name + "; % " + c.prefix + " " + expectedText + "\n");
    }
    // A property whose value the host cannot give: refused, never left at its default.
    run("lost = OwV; lost.v = 9;");
    // Erases the stored value of v directly from the object, which script code cannot do, so that
    // reading the property fails during the write.
    vxArray* lost = ws().find("lost");
    auto& props = lost->mut().objects()[0]->properties;
    props.erase(props.begin());
    const WrittenVariable w = write("lost");
    EXPECT_EQ(w.code, SaveVars::kPropertyValueError);
    EXPECT_NE(w.text.find("Cannot read the property 'v' of 'lost'"), std::string::npos) << w.text;
    // Everything refused comes back from the KVD-file.
    ws().remove("lost");
    WarningCapture quiet;
    roundTrip("refused.k", {}, testsupport::inKvdFile({"plain", "inCell", "failing", "withLoadObj", "privateSet"}));
}

TEST_F(DefaultObjectsTest, ArraysElementByElement) {
    struct Case {
        std::string make;
        std::vector<std::string> targets;
    };
    // The first element is written to plain b, which replaces whatever b held. A row goes on with
    // one index, but other shapes need full subscripts, because b(2) on a scalar would grow a row.
    // The 2x2 case lists b(2, 1) before b(1, 2), which is column-major order.
    const Case cases[] = {
        {"b = [OwV OwV OwV];", {"b", "b(2)", "b(3)"}},
        {"b = [OwV; OwV; OwV];", {"b", "b(2, 1)", "b(3, 1)"}},
        {"b = [OwV OwV; OwV OwV];", {"b", "b(2, 1)", "b(1, 2)", "b(2, 2)"}},
        {"b = OwV; b(1, 1, 2) = OwV;", {"b", "b(1, 1, 2)"}},
        {"b = OwV;", {"b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.make);
        run("clear b; " + c.make + " for k = 1:numel(b), b(k).v = k; end");
        std::string expected;
        // The make script set v to the linear index, so target k (from zero) must carry k + 1. In
        // the 2x2 case k = 1 gives "b(2, 1) = OwV;" and then "b(2, 1).v = 2;".
        for (std::size_t k = 0; k < c.targets.size(); ++k)
            expected += c.targets[k] + " = OwV;\n" + c.targets[k] + ".v = " + std::to_string(k + 1) + ";\n";
        EXPECT_EQ(code("b"), expected);
        roundTrip("arrays.k", {"b"});
    }
}

TEST_F(DefaultObjectsTest, EnumerationsAsTheirMembers) {
    struct Case {
        std::string make;
        std::string text;
    };
    const Case cases[] = {
        {"x = OwColor.green;", "x = OwColor.green;\n"},
        {"x = [OwColor.red OwColor.blue];", "x = OwColor.red;\nx(2) = OwColor.blue;\n"},
        {"x = [OwColor.red OwColor.green; OwColor.blue OwColor.red];",
         "x = OwColor.red;\nx(2, 1) = OwColor.blue;\nx(1, 2) = OwColor.green;\nx(2, 2) = OwColor.red;\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.make);
        run(c.make);
        EXPECT_EQ(code("x"), c.text);
        // Run where x already holds something larger: no stale element is left.
        const std::string script = roundTrip("enum.k", {"x"});
        run("x = 1:10;");
        interp::runScriptFile(folder() + "/enum.k", ws());
        // The element count is derived from the length of the expected text: 19 characters give 1,
        // 38 give 2 and 89 give 4. A new case must fall within the same bounds of 30 and 60, or
        // this expression has to change.
        EXPECT_EQ(num("numel(x) == " + std::to_string(c.text.size() > 30 ? (c.text.size() > 60 ? 4 : 2) : 1)), 1) << script;
    }
    // A member name the class does not declare is never written.
    run("x = OwColor.red;");
    vxArray* x = ws().find("x");
    // The instance is copied before the edit. Objects are held by shared pointer, so a change in
    // place would show wherever else the same instance is held.
    auto odd = std::make_shared<ObjectInstance>(*x->data().objects()[0]);
    // An enumeration object keeps its member name as a property under kMemberKey; replacing that
    // value gives a member, purple, that OwColor does not declare.
    for (auto& [name, value] : odd->properties)
        if (name == classes::kMemberKey) value = vxArray::charRowUtf8("purple");
    x->mut().mutObjects()[0] = odd;
    EXPECT_EQ(write("x").code, SaveVars::kUnsupportedClass);
}

TEST_F(DefaultObjectsTest, SharedHandlesAreWrittenAgainAndReported) {
    run("h = OwH; h.v = 4; a = h; c = {h, h}; r = [h h];");
    // Both cells hold the same object, yet the script constructs it twice. After loading, c{1} and
    // c{2} are equal but separate, which is why the warning below is raised.
    EXPECT_EQ(code("c"), lines({"c = cell(1, 2);", "c{1} = OwH;", "c{1}.v = 4;", "c{2} = OwH;", "c{2}.v = 4;"}));
    WarningCapture capture;
    roundTrip("shared.k", {"h", "a", "c", "r"});
    // One warning covers the shared object and lists its places across all four variables. The
    // first element of r appears as plain 'r', in the same way as it is written.
    ASSERT_EQ(capture.warnings().size(), 1u);
    EXPECT_EQ(capture.warnings()[0].identifier, "KALVEX:savevars:SaveVarsSharedReferences");
    EXPECT_NE(capture.warnings()[0].text.find("OwH by variable(s): 'h' 'a' 'c{1}' 'c{2}' 'r' 'r(2)'"), std::string::npos)
        << capture.warnings()[0].text;

    // Where every place is in the KVD-file the sharing is kept, and nothing is reported.
    run("k1 = {h, @sin}; k2 = {h, @cos};");
    WarningCapture kvdOnly;
    roundTrip("kvdonly.k", {"k1", "k2"}, testsupport::inKvdFile({"k1", "k2"}));
    for (const Warning& w : kvdOnly.warnings()) EXPECT_NE(w.identifier, "KALVEX:savevars:SaveVarsSharedReferences");
    // Compares the object pointers, not the values, so two equal copies would fail here.
    EXPECT_EQ(ws().find("k1")->cellAt(0).data().objects()[0], ws().find("k2")->cellAt(0).data().objects()[0])
        << "one object again after loading";
}

// A host with Java may hold Java arrays, which are never written as code; this host has none, so
// the test answers for one that has them.
const vxArray* javaArray = nullptr;

TEST_F(DefaultObjectsTest, AJavaArrayGoesToTheKvdFile) {
    run("j = OwV; o = OwV;");
    // The query below matches by address, so j must stay the same array in the workspace until
    // both writes are done.
    javaArray = ws().find("j");
    kalvex::setJavaArrayQuery([](const vxArray* a) { return a == javaArray; });
    const WrittenVariable j = write("j"), o = write("o");
    // The query is global to the host, so it is removed before the checks; left in place it would
    // also answer for later writes, including the last one here.
    kalvex::setJavaArrayQuery(nullptr);
    EXPECT_EQ(j.code, SaveVars::kUnsupportedClass);
    EXPECT_EQ(j.text, "j = saveVarsKvd.j; % <1x1 OwV> " + SaveVars::catalogueText("SaveVarsUnsupportedClass") + "\n");
    EXPECT_TRUE(o.asCode) << o.text;
    EXPECT_TRUE(write("j").asCode) << "the same object, once no longer a Java array";
}

TEST_F(DefaultObjectsTest, CyclesGoToTheKvdFile) {
    run("h = OwH; h.v = h;");
    WrittenVariable w = write("h");
    EXPECT_EQ(w.code, SaveVars::kCyclicReference);
    EXPECT_EQ(w.text, "h = saveVarsKvd.h; % <1x1 OwH> " + SaveVars::catalogueText("SaveVarsCyclicRef", {"h.v"}) + "\n");
    // Side by side is no cycle.
    run("g = OwH; pair = {g, g};");
    EXPECT_TRUE(write("pair").asCode);

    // The array writer that meets the cycle stops: the third element of the inner array is
    // not visited (no construction of it runs).
    run("r = [OwCount OwCount OwCount]; r(2).v = r; lg = OwCount.Log; lg.n = 0;");
    w = write("r");
    EXPECT_EQ(w.code, SaveVars::kCyclicReference);
    EXPECT_EQ(w.failedName, "r(2).v(2)");
    // The writer constructs r(1) and r(2), then enters r(2).v and constructs its first element.
    // Its second element is r(2) again, so the inner array stops there, while the outer one still
    // goes on to r(3). Visiting the inner third element would make it 5.
    EXPECT_EQ(num("lg.n"), 4) << "r, r(2), r(2).v and r(3)";
    run("h.v = []; r(2).v = [];");  // the host frees no cycle of handles by itself
}

TEST_F(DefaultObjectsTest, LimitsOnNestingAndOnObjectsWrittenAgain) {
    // Filled from a stream that has set its own limits, so that only the nesting level changes
    // below and the other limits keep usable values.
    SaveVarsTypeForVarStream::CutoffSizeStruct limits;
    {
        SaveVars::SaveVarsStream g;
        g.setCutOffSizes();
        limits = g.getCutOffSizes();
    }
    limits.maxObjectLevel = 3;
    run("n = OwNest; n.inner = OwNest; n.inner.inner = OwV;");
    EXPECT_TRUE(write("n", &limits).asCode) << "three levels are written";
    // Adds a fourth object below n, n.inner and n.inner.inner, one more than the limit of 3, so
    // the failure is reported at the new innermost path.
    run("n.inner.inner = OwNest; n.inner.inner.inner = OwV;");
    const WrittenVariable deep = write("n", &limits);
    EXPECT_EQ(deep.code, SaveVars::kTooManyLevels);
    EXPECT_EQ(deep.failedName, "n.inner.inner.inner");

    // A graph of shared handles would be written again 2^14 times.
    run("g = OwH; for k = 1:14, t = OwH; t.v = {g, g}; g = t; end");
    const WrittenVariable graph = write("g");
    EXPECT_EQ(graph.code, SaveVars::kTooManyElements);
    // The code produced before the limit was met must be dropped, leaving only the short line that
    // loads g from the KVD-file.
    EXPECT_LT(graph.text.size(), 500u);
}

TEST_F(DefaultObjectsTest, RunTimePropertiesAreReported) {
    // Three cases: p has an added property that would be lost, t has one marked Transient, which
    // is not reported, and v has none.
    run("p = OwH; addprop(p, 'extra'); p.extra = 3; t = OwH; addprop(t, 'scratch', 'Transient'); v = OwV;");
    EXPECT_EQ(write("p").runTime, std::vector<std::string>{"p"});
    EXPECT_EQ(code("p"), lines({"p = OwH;", "p.v = 1;"})) << "never written";
    EXPECT_TRUE(write("t").runTime.empty());
    WarningCapture capture;
    run("kalvex.io.saveVariablesToScript('" + folder() + "/rtp.k', {'p', 't', 'v'});");
    ASSERT_EQ(capture.warnings().size(), 1u);
    EXPECT_EQ(capture.warnings()[0].identifier, "KALVEX:savevars:SaveVarsRunTimeProperties");
    EXPECT_NE(capture.warnings()[0].text.find("'p'"), std::string::npos);
    EXPECT_EQ(capture.warnings()[0].text.find("'t'"), std::string::npos);
}

}  // namespace
}  // namespace kalvex::testing

namespace kalvex::testing {
namespace {

class RewriteObjectsTest : public ObjectsTest {
protected:
    static void SetUpTestSuite() {
        ObjectsTest::SetUpTestSuite();
        define("OwRw", "classdef OwRw < kalvex.io.savevars.internal.Serializable\n"
                       "    properties\n        v = 1\n        c = {}\n    end\nend\n");
        define("OwRwEnum", "classdef OwRwEnum\n    enumeration\n        on, off\n    end\nend\n");
    }
    // names is pasted between the braces of a cell, so the caller supplies the quotes and commas,
    // as in "'b', 'e'".
    void saveMode(const std::string& names, const std::string& mode) {
        run("kalvex.io.saveVariablesToScript('" + folder() + "/rw.k', {" + names + "}, 'SaveMode', '" + mode + "');");
    }
    // Clears the workspace before running the script, so each value found afterwards must come
    // from the file. The wanted arrays are therefore passed as copies taken earlier. The script
    // text is read first, to be shown when a check fails.
    void check(const std::vector<std::pair<std::string, vxArray>>& want) {
        const std::string script = testsupport::readFile(folder() + "/rw.k");
        ws().clear();
        interp::runScriptFile(folder() + "/rw.k", ws());
        for (const auto& [n, v] : want) {
            const vxArray* back = ws().find(n);
            ASSERT_NE(back, nullptr) << n << "\n" << script;
            EXPECT_TRUE(identical(*back, v)) << n << ": " << describe(*back) << "\n" << script;
        }
        EXPECT_EQ(ws().find("saveVarsTmp"), nullptr) << script;
    }
};

// Scripts that hold objects, rewritten in place and extended.
TEST_F(RewriteObjectsTest, UpdateAndAppendKeepEveryOtherObject) {
    WarningCapture quiet;
    run("a = [OwRw OwRw]; a(2).c = {1, 'x'}; e = [OwRwEnum.on OwRwEnum.off]; n = 5;");
    // No variable list is given here, so the first save takes the whole workspace: a, e and n.
    run("kalvex.io.saveVariablesToScript('" + folder() + "/rw.k');");
    run("a(1).v = 10; a(3) = OwRw;");
    std::vector<std::pair<std::string, vxArray>> want{{"a", *ws().find("a")}, {"e", *ws().find("e")}, {"n", *ws().find("n")}};
    // Only a is named, and it has changed and grown to three elements since the save. e and n must
    // come through the rewrite from what the file already holds.
    saveMode("'a'", "Update");
    check(want);

    // check has cleared the workspace and filled it from the script, so the expected values are
    // built afresh here instead of being taken from what was loaded.
    run("a = [OwRw OwRw]; a(2).c = {1, 'x'}; a(1).v = 10; a(3) = OwRw; e = [OwRwEnum.on OwRwEnum.off]; n = 5;");
    run("b = OwRw; b.c = {OwRw}; e = OwRwEnum.on;");
    want = {{"a", *ws().find("a")}, {"b", *ws().find("b")}, {"e", *ws().find("e")}, {"n", *ws().find("n")}};
    // b is new to the file, while e is already there as a 1x2 array. The expected e is the new
    // scalar, so appending an existing name must replace its value, and a and n must stay as they
    // were.
    saveMode("'b', 'e'", "Append");
    check(want);
}

}  // namespace
}  // namespace kalvex::testing
