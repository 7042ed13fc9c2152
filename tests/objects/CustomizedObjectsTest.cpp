// Classes that customise how their objects are written: the construction methods, the contents
// methods and the two hierarchy walks, and the stream methods class authors call from them.
#include "api/PropertyWriters.hpp"
#include "tests/objects/ObjectsTestSupport.hpp"

namespace kalvex::testing {
namespace {

// The classes defined below inherit from this one, either directly or through another test class.
const std::string kS = "kalvex.io.savevars.internal.Serializable";

// Joins a class file from its head and its blocks. body has to end with a line feed, because the
// closing "end" is put straight after it; staticMethods and props return text that does.
std::string cls(const std::string& head, const std::string& body) { return "classdef " + head + "\n" + body + "end\n"; }
std::string staticMethods(const std::string& body) { return "    methods (Static)\n" + body + "    end\n"; }
// Without attrs the block is a plain properties block. Tests use "Transient" for switches that
// steer a class's methods and must not turn up in the script, and "SetAccess = private" for
// properties that a script can read but not assign.
std::string props(const std::string& body, const std::string& attrs = "") {
    return "    properties" + (attrs.empty() ? "" : " (" + attrs + ")") + "\n" + body + "    end\n";
}

class CustomizedObjectsTest : public ObjectsTest {
protected:
    // Defines the classes once for the whole suite. GoogleTest calls only this function, which
    // hides the one of the base class, so the base's setup has to be called from here. Tests share
    // the classes and set their switches on their own objects.
    static void SetUpTestSuite() {
        ObjectsTest::SetUpTestSuite();
        // Construction from arguments; what the method returns is set per test in ret.
        define("OcArgs", cls("OcArgs < " + kS, props("        X = 1\n        Y = 'a'\n") +
                                                   props("        ret = 'use X and Y'\n", "Transient") +
                                                   "    methods\n        function obj = OcArgs(varargin)\n        end\n    end\n" +
                                                   staticMethods("        function a = getConstructorArgsForSaveVars(obj, s)\n"
                                                                 "            if ischar(obj.ret)\n                a = {obj.X, obj.Y};\n"
                                                                 "            else\n                a = obj.ret;\n            end\n"
                                                                 "        end\n")));
        // With ret empty the method returns a call of the static fromName, for example
        // OcStr.fromName('abc'), which a script can run because the method is public and static.
        // Any other ret is returned as it is, which is how the test hands in bad texts.
        define("OcStr", cls("OcStr < " + kS, props("        name = 'abc'\n") + props("        ret\n", "Transient") +
                                                 staticMethods("        function t = getConstructionStringForSaveVars(obj, s)\n"
                                                               "            if isempty(obj.ret)\n"
                                                               "                t = ['OcStr.fromName(''' obj.name ''')'];\n"
                                                               "            else\n                t = obj.ret;\n            end\n"
                                                               "        end\n"
                                                               "        function obj = fromName(n)\n            obj = OcStr;\n"
                                                               "            obj.name = n;\n        end\n")));
        // Its method declares no output, so asking it for constructor arguments fails in the call
        // itself and not in a check on the result.
        define("OcNoResult", cls("OcNoResult < " + kS, staticMethods("        function getConstructorArgsForSaveVars(obj, s)\n        end\n")));
        // Has both ways of construction at once. Each would be valid alone, so what is tested is
        // the conflict and not the values returned.
        define("OcBoth", cls("OcBoth < " + kS, props("        v = 1\n") +
                                                   staticMethods("        function a = getConstructorArgsForSaveVars(obj, s)\n            a = {};\n        end\n"
                                                                 "        function t = getConstructionStringForSaveVars(obj, s)\n            t = 'OcBoth';\n        end\n")));
        // The method is correct except for the Sealed attribute, so a refusal can only come from
        // that.
        define("OcSealed", cls("OcSealed < " + kS, "    methods (Static, Sealed)\n"
                                                       "        function a = getConstructorArgsForSaveVars(obj, s)\n            a = {};\n        end\n    end\n"));
        // Writes its contents through the stream; what it does is chosen by mode.
        define("OcSelf", cls("OcSelf < " + kS,
                             props("        A = 5\n        data = []\n        other = []\n") + props("        P = 1\n", "SetAccess = private") +
                                 props("        mode = 'property'\n", "Transient") +
                                 "    methods\n        function obj = reset(obj)\n        end\n"
                                 "        function obj = setMode(obj, m)\n        end\n"
                                 "        function obj = setMany(obj, varargin)\n        end\n    end\n"
                                 "    methods (Access = private)\n        function obj = secret(obj)\n        end\n    end\n" +
                                 staticMethods("        function writeSelfContentsForSaveVars(obj, s)\n"
                                               "            switch obj.mode\n"
                                               "                case 'property', s.writeProperty('A', obj.A);\n"
                                               "                case 'calls', s.writeMethodCall('reset'); s.writeMethodCall('setMode', 3);\n"
                                               "                case 'tables', s.writeMethodCall('setMode', [8 1 6; 3 5 7; 4 9 2]); s.writeMethodCall('setMode', [1 0 0; 0 1 0; 0 0 1]);\n"
                                               "                case 'temp', t = s.writeToTempVar({1, 2}); s.writeProperty('data', t);\n"
                                               "                case 'unknown', s.writeMethodCall('nosuch');\n"
                                               "                case 'private', s.writeMethodCall('secret');\n"
                                               "                case 'noprop', s.writeProperty('nosuch', 1);\n"
                                               "                case 'privprop', s.writeProperty('P', 2);\n"
                                               "                case 'comment', s.writeComment(sprintf('tab\\there \\x00e9'));\n"
                                               "                case 'warn', s.writeErrorAsWarning('first'); s.writeErrorAsWarning('second');\n"
                                               "                case 'throw', error('oc:fail', 'it broke');\n"
                                               "                case 'inner', s.writePropertyContents('other', obj.other);\n"
                                               "                case 'keep', h = obj.other; h.v = s.writeToTempVar(1);\n"
                                               "                case 'reuse', s.writeProperty('data', obj.other.v);\n"
                                               "                case 'many', a = num2cell(1:30); s.writeMethodCall('setMany', a{:});\n"
                                               "                case 'tempobj', t = s.writeToTempVar(obj.other); s.writeProperty('data', t);\n"
                                               "                case 'keepstream', h = obj.other; h.v = s;\n"
                                               "                case 'recurse', t = s.writeToTempVar(obj); s.writeProperty('data', t);\n"
                                               "                case 'nested', x = 1; kalvex.io.saveVariablesToScript(fullfile(tempdir, 'ocnested.k'), 'x', 'MaximumTextWidth', 36);\n"
                                               "                    s.writeProperty('data', 1:25);\n"
                                               "            end\n        end\n")));
        // reset has no output here, so "h = h.reset()" could not run; a handle object is changed
        // in place and a plain call is enough.
        define("OcHandleSelf", cls("OcHandleSelf < handle & " + kS,
                                   "    methods\n        function reset(obj)\n        end\n    end\n" +
                                       staticMethods("        function writeSelfContentsForSaveVars(obj, s)\n"
                                                     "            s.writeMethodCall('reset');\n        end\n")));
        // Their contents are one method call each, on every element of an array too.
        const std::string setMode = staticMethods("        function writeSelfContentsForSaveVars(obj, s)\n"
                                                  "            s.writeMethodCall('setMode', obj.Mode);\n        end\n");
        // A value class: setMode returns a changed copy, so the script has to assign the result
        // back or the mode would be lost.
        define("OcMode", cls("OcMode < " + kS, props("        Mode = 0\n") +
                                                   "    methods\n        function obj = setMode(obj, m)\n            obj.Mode = m;\n"
                                                   "        end\n    end\n" + setMode));
        // The handle twin of the class above: the same property and the same contents method, but
        // setMode changes the object itself and returns nothing.
        define("OcHMode", cls("OcHMode < handle & " + kS, props("        Mode = 0\n") +
                                                             "    methods\n        function setMode(obj, m)\n            obj.Mode = m;\n"
                                                             "        end\n    end\n" + setMode));
        // Made from its one constructor argument; the contents method writes nothing more.
        define("OcEmptyArg", cls("OcEmptyArg < " + kS, props("        v = 1\n") +
                                                           "    methods\n        function obj = OcEmptyArg(v)\n"
                                                           "            if nargin > 0, obj.v = v; end\n        end\n    end\n" +
                                                           staticMethods("        function a = getConstructorArgsForSaveVars(obj, s)\n"
                                                                         "            a = {obj.v};\n        end\n"
                                                                         "        function writeSelfContentsForSaveVars(obj, s)\n        end\n")));
        // Inherits the contents method and the modes of OcSelf and replaces only reset, the first
        // method that mode 'calls' writes.
        define("OcOverride", cls("OcOverride < OcSelf", "    methods\n        function obj = reset(obj)\n        end\n    end\n"));
        // A plain handle with one public property. Because it is a handle, a value stored in v is
        // seen through every variable that holds the same box, which the tests on kept streams and
        // temporaries rely on.
        define("OcBox", cls("OcBox < handle & " + kS, props("        v = 1\n")));
        // Both properties can be read but not set from outside. which selects the one handed to
        // writePropertyContents: box is a handle whose own v can be set through it, val is a plain
        // number that would need the forbidden assignment.
        define("OcPriv", cls("OcPriv < " + kS, props("        box = OcBox\n        val = 3\n", "SetAccess = private") +
                                                   props("        which = 'box'\n", "Transient") +
                                                   staticMethods("        function writeSelfContentsForSaveVars(obj, s)\n"
                                                                 "            s.writePropertyContents(obj.which, obj.(obj.which));\n"
                                                                 "        end\n")));
        // Here the constructor makes the box, so after "hb = OcHPriv;" a script already has an
        // object whose v it can set, without ever assigning box.
        define("OcHPriv", cls("OcHPriv < handle & " + kS, props("        box\n", "SetAccess = private") +
                                                               "    methods\n        function obj = OcHPriv\n            obj.box = OcBox;\n"
                                                               "        end\n    end\n" +
                                                               staticMethods("        function writeSelfContentsForSaveVars(obj, s)\n"
                                                                             "            s.writePropertyContents('box', obj.box);\n"
                                                                             "        end\n")));
        // The contents method is not in a Static block and writes nothing. If it were used, v
        // would be missing from the script, so the value of v shows whether it was ignored.
        define("OcNotStatic", cls("OcNotStatic < " + kS, props("        v = 1\n") +
                                                           "    methods\n        function writeContentsForSaveVars(obj, s)\n        end\n    end\n"));
        // A <- B <- C, B writing its superclass's contents too.
        define("OcA", cls("OcA < " + kS, props("        a = 1\n")));
        // Its method writes the inherited a along with its own b. The comment it writes first
        // marks in the script where the method ran.
        define("OcB", cls("OcB < OcA", props("        b = 2\n") +
                                           staticMethods("        function writeContentsForSaveVars(obj, s)\n"
                                                         "            s.writeComment('B writes a and b'); s.writeProperty('a', obj.a);\n"
                                                         "            s.writeProperty('b', obj.b);\n        end\n")));
        // Has no method for its own level, so c has to be written by default after what OcB's
        // method writes.
        define("OcC", cls("OcC < OcB", props("        c = 3\n")));
        define("OcE", cls("OcE < OcA", props("        e = 4\n")));
        // Reaches OcA on two paths: through OcB, whose method already writes a, and through OcE,
        // which leaves its levels to the default.
        define("OcD", cls("OcD < OcB & OcE", props("        d = 5\n")));
    }
    // Keeps the part of each identifier after its last colon and ends it with a semicolon, so
    // KALVEX:savevars:SaveVarsOverridedMethodError becomes "SaveVarsOverridedMethodError;".
    // Comparing the joined text checks number and order too: a second or unexpected warning fails
    // the test. An identifier without a colon is kept whole.
    static std::string warningIds(const WarningCapture& c) {
        std::string out;
        for (const Warning& w : c.warnings()) out += w.identifier.substr(w.identifier.rfind(':') + 1) + ";";
        return out;
    }
};

// The constructor of OcArgs ignores its arguments, so the statements for X and Y follow the
// construction in each case. ret is Transient and therefore never appears among them.
TEST_F(CustomizedObjectsTest, ConstructionFromArguments) {
    struct Case {
        std::string ret;  // "" keeps the class's own {X, Y}
        std::string text;
    };
    // An empty cell gives a call without parentheses, whatever its size. Short rows stay inside
    // the call, which is wrapped if it gets too long. A matrix with several rows and a cell each
    // get a numbered temporary before the call, and one clear after the last statement removes
    // them.
    const Case cases[] = {
        {"", "p = OcArgs(1, 'a');\np.X = 1;\np.Y = 'a';\n"},
        {"{}", "p = OcArgs;\np.X = 1;\np.Y = 'a';\n"},
        {"cell(1, 0)", "p = OcArgs;\np.X = 1;\np.Y = 'a';\n"},
        {"{[1 2; 3 4]; {5}}", "saveVarsTmp{1} = ...\n  [1 2;\n   3 4];\nsaveVarsTmp{2} = cell(1, 1);\n"
                              "saveVarsTmp{2}{1} = 5;\np = OcArgs(saveVarsTmp{1}, saveVarsTmp{2});\np.X = 1;\np.Y = 'a';\n"
                              "clear saveVarsTmp;\n"},
        {"{1:12, 1:12, 1:12}",
         "p = OcArgs([1 2 3 4 5 6 7 8 9 10 11 12], [1 2 3 4 5 6 7 8 9 10 11 12], ...\n"
         "            [1 2 3 4 5 6 7 8 9 10 11 12]);\np.X = 1;\np.Y = 'a';\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ret);
        // ret starts as a char, which the method takes as the sign to return {X, Y}. Assigning a
        // cell replaces that, so even an empty cell can be tested as a result of its own.
        run("p = OcArgs;" + (c.ret.empty() ? std::string() : " p.ret = " + c.ret + ";"));
        EXPECT_EQ(code("p"), c.text);
    }
    // A 2x2 cell, a number and a struct. The column cell in the table above is accepted, so the
    // rule is a cell vector in either direction.
    for (const std::string bad : {"{1, 2; 3, 4}", "5", "struct('a', 1)"}) {
        SCOPED_TRACE(bad);
        run("p = OcArgs; p.ret = " + bad + ";");
        // Made anew in each pass, so the comparison sees the warnings of this one value.
        WarningCapture capture;
        EXPECT_EQ(write("p").code, SaveVars::kUnsupportedClass);
        EXPECT_EQ(warningIds(capture), "SaveVarsGetConstructorArgsError;");
    }
    // A row that fits into the call and a cell that needs a temporary, mixed in one argument list;
    // here the script is also run and its result compared.
    run("p = OcArgs; p.X = [1 2]; p.Y = {'x', 2};");
    roundTrip("args.k", {"p"});
}

// An empty argument is written inline only when it is 0x0, the size "[]", "''" and "{}" make; any
// other empty takes the way of a value that is not inline, which sends its variable to the KVD-file.
TEST_F(CustomizedObjectsTest, EmptyArgumentsKeepTheirSize) {
    // The first three are empty but not 0x0: 0x3, a 1x0 cell and a 1x0 char. Writing them as "[]",
    // "{}" or "''" would bring back another size, and since the class's contents method writes
    // nothing, no later statement would put it right.
    run("e = OcEmptyArg(zeros(0, 3)); f = OcEmptyArg(cell(1, 0)); t = OcEmptyArg(char(zeros(1, 0)));"
        "z = OcEmptyArg([]); zc = OcEmptyArg({}); zs = OcEmptyArg('');");
    // The last argument lists the variables expected in the KVD-file; the other three must be
    // code.
    const std::string script =
        roundTrip("emptyArgs.k", {"e", "f", "t", "z", "zc", "zs"}, testsupport::inKvdFile({"e", "f", "t"}));
    // The line feeds on both sides make the search match a whole line, so "z = OcEmptyArg([]);"
    // cannot be found inside a longer statement.
    for (const char* asCode : {"\nz = OcEmptyArg([]);\n", "\nzc = OcEmptyArg({});\n", "\nzs = OcEmptyArg('');\n"})
        EXPECT_NE(script.find(asCode), std::string::npos) << asCode << "\n" << script;
}

TEST_F(CustomizedObjectsTest, ConstructionFromText) {
    // The name differs from the class default 'abc', so an object built by the plain constructor
    // would not pass.
    run("q = OcStr; q.name = 'xyz';");
    EXPECT_EQ(code("q"), "q = OcStr.fromName('xyz');\n") << "a construction text makes the whole object";
    roundTrip("text.k", {"q"});
    // A string object, a number, blanks only, a text with a line feed and a char matrix with two
    // rows. An empty text is not among them, because the method replaces an empty ret by its
    // default.
    for (const std::string bad : {"\"OcStr\"", "5", "'  '", "['OcStr' newline]", "['OcStr'; 'OcStr']"}) {
        SCOPED_TRACE(bad);
        run("q = OcStr; q.ret = " + bad + ";");
        WarningCapture capture;
        EXPECT_EQ(write("q").code, SaveVars::kUnsupportedClass);
        EXPECT_EQ(warningIds(capture), "SaveVarsGetConstructionStringError;");
    }
    // A method without an output: the host reports the call as failed.
    run("n = OcNoResult;");
    // Takes the warnings of the failed call. The code differs from that of the bad results above:
    // a call that fails is a customization error, while a result of the wrong form makes the class
    // unsupported.
    WarningCapture capture;
    EXPECT_EQ(write("n").code, SaveVars::kCustomizationError) << "no construction statement, no contents";
}

// The three faults have three outcomes: two construction methods raise an error that ends the
// save, a Sealed method refuses the one variable with a warning, and a method that is not Static
// is skipped with a warning while the object is still written.
TEST_F(CustomizedObjectsTest, ChecksOnTheMethods) {
    // ns.v is set away from its default so that the statement written for it carries a value the
    // constructor would not give.
    run("b = OcBoth; s = OcSealed; ns = OcNotStatic; ns.v = 2;");
    std::string text;
    EXPECT_EQ(errorOf("kalvex.io.saveVariablesToScript('" + folder() + "/both.k', 'b');", &text),
              "KALVEX:savevars:SaveVarsDefinedMutuallyExclusiveMethodsError");
    // Written as the contents of a property, no construction is needed, so no error.
    run("o = OcSelf; o.mode = 'inner'; o.other = OcBoth; o.other.v = 7;");
    // No statement constructs o.other, so the two construction methods of OcBoth are never
    // compared; only its property v is written, through the path o.other.
    EXPECT_EQ(code("o"), "o = OcSelf;\no.other.v = 7;\n");
    {
        WarningCapture capture;
        EXPECT_EQ(write("s").code, SaveVars::kUnsupportedClass);
        EXPECT_EQ(warningIds(capture), "SaveVarsCustomizationAPISealedAttribError;");
    }
    {
        WarningCapture capture;
        // The default way writes v, which proves that the empty method was left aside.
        EXPECT_EQ(code("ns"), "ns = OcNotStatic;\nns.v = 2;\n") << "a method that is not Static is not used";
        EXPECT_EQ(warningIds(capture), "SaveVarsCustomizationAPIMissingStaticAttribError;");
    }
}

TEST_F(CustomizedObjectsTest, HierarchyWalks) {
    // a and c are changed and b keeps its default 2. The script must show b all the same, because
    // OcB's method writes it without comparing it to the default.
    run("c = OcC; c.a = 10; c.c = 30;");
    // The method found at level B runs once and covers A and B, so the default must not write a
    // again. Then the walk goes down to C and writes c.
    EXPECT_EQ(code("c"), "c = OcC;\n% B writes a and b\nc.a = 10;\nc.b = 2;\nc.c = 30;\n")
        << "B's method writes A's level; C's level follows by default";
    roundTrip("walk.k", {"c"});
    // The class is refused as a whole: because OcA is inherited on two paths, the walk has no
    // single line of levels to follow.
    run("d = OcD;");
    WarningCapture capture;
    EXPECT_EQ(write("d").code, SaveVars::kUnsupportedClass);
    EXPECT_EQ(warningIds(capture), "SaveVarsUnsupportedClassInheritanceError;");
}

TEST_F(CustomizedObjectsTest, StatementsThroughTheStream) {
    struct Case {
        std::string mode;
        std::string text;
    };
    // Each mode makes OcSelf's contents method use other stream calls. In 'tables' the second
    // matrix gets temporary 2 and not 1 again, and the clear comes once, after the last use. In
    // 'comment' the tab becomes one blank, and the accented letter, two bytes in UTF-8, becomes
    // two.
    const Case cases[] = {
        {"property", "cfg = OcSelf;\ncfg.A = 5;\n"},
        {"calls", "cfg = OcSelf;\ncfg = cfg.reset();\ncfg = cfg.setMode(3);\n"},
        {"tables", "cfg = OcSelf;\nsaveVarsTmp{1} = ...\n  [8 1 6;\n   3 5 7;\n   4 9 2];\ncfg = cfg.setMode(saveVarsTmp{1});\n"
                   "saveVarsTmp{2} = ...\n  [1 0 0;\n   0 1 0;\n   0 0 1];\ncfg = cfg.setMode(saveVarsTmp{2});\nclear saveVarsTmp;\n"},
        {"temp", "cfg = OcSelf;\nsaveVarsTmp{1} = cell(1, 2);\nsaveVarsTmp{1}{1} = 1;\nsaveVarsTmp{1}{2} = 2;\n"
                 "cfg.data = saveVarsTmp{1};\nclear saveVarsTmp;\n"},
        {"comment", "cfg = OcSelf;\n% tab here   \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // mode is Transient, so choosing it leaves no statement in the expected text.
        run("cfg = OcSelf; cfg.mode = '" + c.mode + "';");
        EXPECT_EQ(code("cfg"), c.text);
    }
    run("h = OcHandleSelf;");
    EXPECT_EQ(code("h"), "h = OcHandleSelf;\nh.reset();\n") << "a handle is called, not assigned";
    // On a long name the arguments' indent falls back to 2: continuation lines start with 3 spaces.
    const std::string longName(40, 'n');
    // 'many' passes the numbers 1 to 30 as separate arguments. With a 40-character name the
    // opening parenthesis is in column 92, too far right to line up the following lines under it.
    run(longName + " = OcSelf; " + longName + ".mode = 'many';");
    const std::string many = code(longName);
    // The first line has no room beyond argument 1, so the break comes right after it. Only the
    // start is compared; where the later lines break is left open.
    const std::string head = longName + " = OcSelf;\n" + longName + " = " + longName + ".setMany(1, ...\n   2, ";
    EXPECT_EQ(many.substr(0, head.size()), head) << many;
    EXPECT_NE(many.find("...\n   2"), std::string::npos) << many;
    // A save started by the author's method leaves this one its own line width.
    run("cfg = OcSelf; cfg.mode = 'nested';");
    // The inner save used a width of 36. The first data line here is about twice as long, so the
    // outer save kept its own limit and did not take over the inner one.
    EXPECT_EQ(code("cfg"), "cfg = OcSelf;\ncfg.data = [1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 ...\n"
                           "            24 25];\n");
    // The mode is still 'property' by default, so the script sets A through the contents method
    // and running it has to bring back 7.
    run("cfg = OcSelf; cfg.A = 7;");
    roundTrip("stream.k", {"cfg"});
}

// A method call on an element or a field reads that element or field of the variable, so it
// needs no temporary; only a variable named like a function its code calls does.
TEST_F(CustomizedObjectsTest, MethodCallsOnElementsNameTheElement) {
    // The variable called OcMode is made last, because from then on the name means the variable; c
    // = {OcMode} after it would store the array and not a new object.
    run("arr = [OcMode OcMode]; arr(1) = arr(1).setMode(3); arr(2) = arr(2).setMode(4);"
        "col = [OcMode; OcMode]; col(2) = col(2).setMode(5);"
        "harr = [OcHMode OcHMode]; harr(1).setMode(3); harr(2).setMode(4);"
        "c = {OcMode}; c{1} = c{1}.setMode(6);"
        "OcMode = [OcMode OcMode]; OcMode(2) = OcMode(2).setMode(7);");
    const std::string script = roundTrip("elementCalls.k", {"arr", "col", "harr", "c", "OcMode"});
    // The first element creates the variable, so it is written without an index, and the next ones
    // extend it. The column needs two subscripts, col(2, 1), to grow downwards. col(1) was never
    // changed but still gets setMode(0), since the contents method writes its call whatever the
    // value is. The handle elements are called without assigning the result.
    const std::vector<std::string> expected = {
        "arr = OcMode;", "arr = arr.setMode(3);", "arr(2) = OcMode;", "arr(2) = arr(2).setMode(4);",
        "col = OcMode;", "col = col.setMode(0);", "col(2, 1) = OcMode;", "col(2, 1) = col(2, 1).setMode(5);",
        "harr = OcHMode;", "harr.setMode(3);", "harr(2) = OcHMode;", "harr(2).setMode(4);",
        "c = cell(1, 1);", "c{1} = OcMode;", "c{1} = c{1}.setMode(6);",
        // The class's name is the variable's from its first statement on: built in a temporary.
        "saveVarsTmp{1} = OcMode;", "saveVarsTmp{1} = saveVarsTmp{1}.setMode(0);", "saveVarsTmp{1}(2) = OcMode;",
        "saveVarsTmp{1}(2) = saveVarsTmp{1}(2).setMode(7);", "OcMode = saveVarsTmp{1};", "clear saveVarsTmp;"};
    EXPECT_EQ(body(script), expected) << script;
}

TEST_F(CustomizedObjectsTest, WhatTheStreamRefuses) {
    // message is looked for right after the size and class note "% <1x1 OcSelf> " in the comment
    // of the refused variable, so it must be the beginning of the reason, not just a part of it.
    struct Case {
        std::string mode;
        std::uint32_t code;
        std::string message;  // the start of the reason text
    };
    // 'recurse' writes the object into a temporary from inside its own contents method, which
    // calls that method again with the same mode; it ends when the level limit is reached. Its
    // message is empty, so only the code and the note are checked. 'throw' shows that the author's
    // error text is kept, preceded by the method and the variable.
    const Case cases[] = {
        {"unknown", SaveVars::kCustomizationError, "'nosuch' is not a method of the class 'OcSelf'"},
        {"private", SaveVars::kCustomizationError, "The method 'secret' of the class 'OcSelf' is not public"},
        {"noprop", SaveVars::kCustomizationError, "'nosuch' is not a property of the class 'OcSelf'"},
        {"privprop", SaveVars::kCustomizationError, "The property 'P' of the class 'OcSelf' is not public"},
        {"warn", SaveVars::kErrorAsWarning, "first"},
        {"throw", SaveVars::kCustomizationError, "Error in 'OcSelf.writeSelfContentsForSaveVars' while writing 'cfg': it broke"},
        {"recurse", SaveVars::kTooManyLevels, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        run("cfg = OcSelf; cfg.mode = '" + c.mode + "';");
        WarningCapture capture;
        const WrittenVariable w = write("cfg");
        EXPECT_EQ(w.code, c.code);
        EXPECT_NE(w.text.find("% <1x1 OcSelf> " + c.message), std::string::npos) << w.text;
        if (c.mode == "warn") {
            // Both warnings are issued, while the comment in the script keeps the first text as
            // its reason.
            EXPECT_EQ(warningIds(capture), "SaveVarsStreamClassErrorAsWarning;SaveVarsStreamClassErrorAsWarning;");
        }
        if (c.mode == "throw") {
            EXPECT_EQ(warningIds(capture), "SaveVarsClassCustomizationAPICallError;");
        }
    }
    // A subclass overrides the method the superclass's contents method calls: warned, left out.
    run("cfg = OcOverride; cfg.mode = 'calls';");
    // A capture of its own, since those in the loop above are gone by now; it must hold just the
    // one warning about reset.
    WarningCapture capture;
    const WrittenVariable w = write("cfg");
    // Leaving out a call does not refuse the variable: setMode, which OcOverride does not replace,
    // is still written.
    EXPECT_TRUE(w.asCode);
    EXPECT_EQ(w.text, "cfg = OcOverride;\ncfg = cfg.setMode(3);\n");
    EXPECT_EQ(warningIds(capture), "SaveVarsOverridedMethodError;");
}

TEST_F(CustomizedObjectsTest, ContentsIntoPropertiesAndTempVarsOfOtherVariables) {
    // Into a property the script cannot assign: only through a handle it can read.
    run("cfg = OcSelf; cfg.mode = 'inner'; cfg.other = OcBox; cfg.other.v = 3;");
    // The box itself is not assigned; the statement names its v through the path cfg.other.
    EXPECT_EQ(code("cfg"), "cfg = OcSelf;\ncfg.other.v = 3;\n");
    // Into a private property through a readable handle: its own properties are set through it.
    run("pb = OcPriv; pv = OcPriv; pv.which = 'val';");
    // which is 'box' by default, so v is set through the readable handle and the private property
    // is never assigned.
    EXPECT_EQ(code("pb"), "pb = OcPriv;\npb.box.v = 1;\n");
    // val holds a number, so there is no handle to write through, and setting it would need the
    // assignment that SetAccess forbids. The variable is refused.
    const WrittenVariable value = write("pv");
    EXPECT_EQ(value.code, SaveVars::kCustomizationError);
    EXPECT_NE(value.text.find("The property 'val' of the class 'OcPriv' is not public"), std::string::npos) << value.text;
    // The script runs: the assignment goes through the handle and does not set the property again.
    run("pb.box.v = 5; hb = OcHPriv; hb.box.v = 6;");
    const std::string script = roundTrip("privateHandle.k", {"pb", "hb"});
    // Comparing the complete body shows that no "pb.box =" or "hb.box =" statement was added,
    // which would stop the script.
    EXPECT_EQ(body(script), (std::vector<std::string>{"pb = OcPriv;", "pb.box.v = 5;", "hb = OcHPriv;", "hb.box.v = 6;"}))
        << script;
    // A temporary is always a new value: it is constructed even while contents are written.
    run("x = OcSelf; x.mode = 'inner'; x.other = OcSelf; x.other.mode = 'tempobj'; x.other.other = OcA;");
    // x.other gets its contents without a construction statement, but the OcA inside is passed as
    // a temporary and so begins with "saveVarsTmp{1} = OcA;". Then the finished temporary is
    // assigned through the full path x.other.data.
    EXPECT_EQ(code("x"), "x = OcSelf;\nsaveVarsTmp{1} = OcA;\nsaveVarsTmp{1}.a = 1;\nx.other.data = saveVarsTmp{1};\n"
                         "clear saveVarsTmp;\n");
    // A TempVar kept from one variable and passed while writing another is refused.
    run("box = OcBox; keep = OcSelf; keep.mode = 'keep'; keep.other = box;");
    // While keep is written, its method stores the TempVar in box.v. box is a handle, so the
    // TempVar outlives that call and can be picked up by the next object.
    EXPECT_TRUE(write("keep").asCode);
    run("again = OcSelf; again.mode = 'reuse'; again.other = box;");
    const WrittenVariable w = write("again");
    // The temporary belonged to keep's statements. Accepting it here would write a reference to a
    // saveVarsTmp cell that again's code never fills.
    EXPECT_EQ(w.code, SaveVars::kCustomizationError);
    EXPECT_NE(w.text.find("was not made by this stream for this variable"), std::string::npos) << w.text;
}

TEST_F(CustomizedObjectsTest, AStreamKeptAfterItsSaveRaisesAnError) {
    run("box = OcBox; k = OcSelf; k.mode = 'keepstream'; k.other = box;");
    // A complete save through the library's function, so the stream in box.v has reached the end
    // of its life before it is used.
    run("kalvex.io.saveVariablesToScript('" + folder() + "/kept.k', 'k');");
    // Makes sure the box really holds the stream; otherwise the error below could come from a
    // value of another kind.
    EXPECT_EQ(text("class(box.v)"), "kalvex.io.savevars.internal.VarStream");
    EXPECT_EQ(errorOf("box.v.writeComment('late');"), "KALVEX:savevars:SaveVarsStreamNotConnected");
    // k.other is the same handle as box, so clearing v here lets go of the stream on both paths.
    run("box.v = [];");
}

TEST_F(CustomizedObjectsTest, WorkspaceVariablesAsCode) {
    makeDetachedStream("s");
    SaveVars::SaveVarsStream* gen = generatorOf("s");
    // A marker line: if writeWSVars used this stream's own buffer, the line would be gone or
    // followed by others at the check below.
    gen->getKCodeBuffer().push_back("% the stream's own statement");
    run("a = 5; b = @sin; c = {1, 'x'};");
    vxArrayPtr names(vxCreateCellMatrix(1, 4));
    // Picks one letter per pass and makes a name of it: a, b, c and x. No variable x is created,
    // which tests a name that is valid but unknown.
    for (int k = 0; k < 4; ++k) vxSetCell(names.get(), k, vxCreateString(std::string(1, "abcx"[k]).c_str()));
    vxArrayPtr result(gen->writeWSVars(ws().find("s"), names.get()));
    // An ASSERT, because the next line dereferences the result, and the function returns null for
    // lists it cannot use.
    ASSERT_NE(result, nullptr);
    // Put into the workspace so that the fields can be examined with script expressions. Each
    // field is named after a variable and holds a cell with its code lines.
    ws().set("r", *result);
    EXPECT_EQ(text("r.a{1}"), "a = 5;");
    // Only the start is compared, because the reason for the KVD-file follows in the same comment.
    EXPECT_EQ(text("r.b{1}").rfind("b = saveVarsKvd.b; % <1x1 function_handle> ", 0), 0u);
    // Three lines: the one that creates the 1x2 cell and one for each of its elements.
    EXPECT_EQ(num("numel(r.c)"), 3);
    EXPECT_EQ(num("isempty(r.x)"), 1) << "a name that does not exist";
    EXPECT_EQ(gen->getKCodeBuffer(), std::vector<std::string>{"% the stream's own statement"})
        << "written on a generator of its own";
    // Unusable names: no struct at all.
    for (const std::string cellText : {"{}", "{'a', 5}", "{'a', ''}", "{'a', 'a'}", "{'1a'}"}) {
        SCOPED_TRACE(cellText);
        vxArray cell = interp::evaluateExpression(cellText, ws());
        // One bad name spoils the list even when another is good, as in {'a', 5}. The others tried
        // are an empty list, an empty name, a name given twice and one that starts with a digit.
        EXPECT_EQ(gen->writeWSVars(ws().find("s"), &cell), nullptr);
    }
}

TEST_F(CustomizedObjectsTest, StreamMethodsRejectWrongInputs) {
    makeDetachedStream("s");
    // Each call has an input missing or of the wrong type, such as a property without a value.
    // These are errors at the call itself, raised whether or not the stream is writing an object.
    for (const std::string call : {"s.writeComment(5)", "s.writeComment()", "s.writeProperty('x')",
                                   "s.writeErrorAsWarning({})", "s.writeMethodCall()", "t = s.writeToTempVar()"}) {
        SCOPED_TRACE(call);
        // Any error will do here; the identifiers are not fixed by this test.
        EXPECT_NE(errorOf(call + ";"), "");
    }
    // On a stream that writes no object, the checks refuse instead of writing anything.
    SaveVars::SaveVarsStream* gen = generatorOf("s");
    // Sets the generator up without naming an object or a class, so there is nothing to check a
    // property or a method against.
    gen->setCutOffSizes();
    gen->init();
    // Unlike the wrong inputs above, these calls are well formed and raise nothing. The refusal is
    // recorded in the generator as a reason code, and no line is written.
    run("s.writeProperty('x', 1); s.writeMethodCall('m', 2);");
    EXPECT_EQ(gen->getReasonCode(), SaveVars::kCustomizationError);
    EXPECT_TRUE(gen->getKCodeBuffer().empty());
}

}  // namespace
}  // namespace kalvex::testing

namespace kalvex::testing {
namespace {

// The exported writers of property lists, as callers outside the library use them: a name
// that cannot be read refuses the variable instead of being dropped silently.
TEST_F(CustomizedObjectsTest, PropertyListsThroughTheExportedWriters) {
    run("p = OcA; p.a = 4;");
    // Held by a shared pointer because the stream is made from the same generator, and the test
    // reads the buffer and the reason from it afterwards.
    auto gen = std::make_shared<SaveVars::SaveVarsStream>();
    gen->setCutOffSizes();
    gen->init();
    vxArrayPtr stream(SaveVars::createVarStream(gen));
    const kcos::COSClass* cls = kcos::COSClass::getClass("OcA");
    // The writer is called directly here, so the test sets the state it works from: the kind and
    // class of the object, the class whose contents are written, and the name that begins each
    // statement, which gives "p.a".
    gen->setCurrentObjectKind(SaveVars::ObjectKind::ClassSystem);
    gen->setCurrentObjectClass(cls);
    gen->setCurrentContentsClass(cls);
    gen->setCurrentObjectClassName("OcA");
    gen->setVarName("p");
    gen->setDirectVarName("p");
    const kcos::COSInterfacePtr object = kcos::omGetArrayElement(ws().find("p"), 0);
    // The unreadable name stands between two good ones. The first a is written; "missing" refuses
    // the variable, and the second a adds no further line.
    SaveVars::writePropertyByVarStream(stream.get(), object, {"a", "missing", "a"});
    EXPECT_EQ(gen->getKCodeBuffer(), std::vector<std::string>{"p.a = 4;"});
    // The refusal does not remove what was written before it, so a caller has to look at the
    // reason code and not only at the buffer.
    EXPECT_EQ(gen->getReasonCode(), SaveVars::kPropertyValueError);
    EXPECT_NE(gen->getReasonText().find("'missing'"), std::string::npos) << gen->getReasonText();
    // The test made the stream itself, so it also disconnects it, after the last call that writes
    // through it.
    SaveVars::detachVarStream(stream.get());
}

}  // namespace
}  // namespace kalvex::testing
