// Classes defined by classdef files, used from the language: construction, defaults, access
// rules, handle and value semantics, inheritance, static methods, enumerations, object arrays.
#include "tests/classes/ClassTestSupport.hpp"

namespace kalvex::testing {
namespace {

// Runs short pieces of class code through the interpreter and checks the results. The suite set-up
// defines the sample classes once through define(), and each test then runs statements with run()
// and reads values back with num() and text(), or catches the error identifier with errorOf().
// Some tests go past the language and look at the stored objects themselves, where shared identity
// or property order matters. The sample classes are tuned to the numbers and texts expected below,
// so a changed default or method body shifts results in several tests.
class LanguageTest : public ClassTest {
protected:
    static void SetUpTestSuite() {
        ClassTest::SetUpTestSuite();
        // Each properties block has a different access rule, so one class serves the default,
        // access and constant checks. The nargin tests let the constructor take none, one or two
        // arguments. helper() stands after the classdef's end and is reached only through
        // secret(), which gives 42 + 0.5 = 42.5.
        define("LtPoint",
               "% A point with defaults, a constructor and methods\n"
               "classdef LtPoint\n"
               "    properties\n"
               "        X = 1\n"
               "        Y = [1 2 ...\n"
               "             3]   % continued\n"
               "        Label = 'p';\n"
               "    end\n"
               "    properties (SetAccess = private)\n"
               "        Count = 0\n"
               "    end\n"
               "    properties (Access = private)\n"
               "        Secret = 42\n"
               "    end\n"
               "    properties (Transient)\n"
               "        Cache\n"
               "    end\n"
               "    properties (Constant)\n"
               "        Unit = 'mm'\n"
               "    end\n"
               "    methods\n"
               "        function obj = LtPoint(x, y)\n"
               "            if nargin >= 1\n"
               "                obj.X = x;\n"
               "            end\n"
               "            if nargin >= 2, obj.Y = y; end\n"
               "        end\n"
               "        function obj = bump(obj, k)\n"
               "            obj.Count = obj.Count + k;\n"
               "        end\n"
               "        function s = secret(obj)\n"
               "            s = obj.Secret + helper();\n"
               "        end\n"
               "    end\n"
               "    methods (Static)\n"
               "        function p = origin()\n"
               "            p = LtPoint(0, 0);\n"
               "        end\n"
               "    end\n"
               "end\n"
               "function h = helper()\n"
               "    h = 0.5;\n"
               "end\n");
        // add() returns nothing, so its effect can be seen only if the caller's variable refers to
        // the same object; that is what makes this class a test of handle behaviour.
        define("LtCounter",
               "classdef LtCounter < handle\n"
               "    properties\n"
               "        N = 0\n"
               "    end\n"
               "    methods\n"
               "        function add(obj, k)\n"
               "            obj.N = obj.N + k;\n"
               "        end\n"
               "    end\n"
               "end\n");
        // kind() calls obj.who() instead of using a fixed text, so its result shows which who()
        // was chosen for the object. P is protected and needs a subclass method, prot() in
        // LtDerived, to be read.
        define("LtBase",
               "classdef LtBase\n"
               "    properties\n"
               "        B = 'base'\n"
               "    end\n"
               "    properties (Access = protected)\n"
               "        P = 7\n"
               "    end\n"
               "    methods\n"
               "        function t = who(obj)\n"
               "            t = 'base';\n"
               "        end\n"
               "        function t = kind(obj)\n"
               "            t = ['kind:' obj.who()];\n"
               "        end\n"
               "    end\n"
               "end\n");
        define("LtMixin",
               "classdef LtMixin\n    properties\n        M = 3\n    end\n    events\n        Changed\n    end\nend\n");
        // Two superclasses, one overridden method and no constructor: the order of the
        // superclasses here fixes the order in which properties(d) must list B, M and D.
        define("LtDerived",
               "classdef LtDerived < LtBase & LtMixin\n"
               "    properties\n"
               "        D = 2\n"
               "    end\n"
               "    methods\n"
               "        function t = who(obj)\n"
               "            t = 'derived';\n"
               "        end\n"
               "        function v = prot(obj)\n"
               "            v = obj.P;\n"
               "        end\n"
               "    end\n"
               "end\n");
        // Members are built by passing their arguments to the constructor, so red (1, 0) gets R =
        // 1 and G = 0. The constructor reads both arguments without a nargin test, so each member
        // has to supply two.
        define("LtColor",
               "classdef LtColor\n"
               "    properties\n"
               "        R = 0\n"
               "        G = 0\n"
               "    end\n"
               "    methods\n"
               "        function c = LtColor(r, g)\n"
               "            c.R = r;\n"
               "            c.G = g;\n"
               "        end\n"
               "    end\n"
               "    enumeration\n"
               "        red (1, 0)\n"
               "        green (0, 1), blue (0, 0)\n"
               "    end\n"
               "end\n");
        // The constructor appends to Trail instead of assigning it, which makes its runs
        // countable: a second run on the same object would leave 'startstart'.
        define("LtStart",
               "classdef LtStart\n"
               "    properties\n"
               "        Trail = ''\n"
               "    end\n"
               "    methods\n"
               "        function obj = LtStart()\n"
               "            obj.Trail = [obj.Trail 'start'];\n"
               "        end\n"
               "    end\n"
               "end\n");
        // There is no explicit call of the superclass constructor here. Trail can start with
        // 'start' only if LtStart's constructor ran implicitly before this body.
        define("LtFinish",
               "classdef LtFinish < LtStart\n"
               "    methods\n"
               "        function obj = LtFinish(tag)\n"
               "            obj.Trail = [obj.Trail '-' tag];\n"
               "        end\n"
               "    end\n"
               "end\n");
        // Here the superclass constructor is called explicitly, in the form that assigns its
        // result. Area is computed from W and H when it is read, and set.W raises its error before
        // it assigns, so a rejected width leaves the old one in place. The assignment inside set.W
        // has to store the value directly, as calling the set method again would never end.
        define("LtRect",
               "classdef LtRect < LtStart\n"
               "    properties\n"
               "        W = 1\n"
               "        H = 1\n"
               "    end\n"
               "    properties (Dependent)\n"
               "        Area\n"
               "    end\n"
               "    methods\n"
               "        function r = LtRect(w, h)\n"
               "            r = r@LtStart();\n"
               "            r.W = w; r.H = h;\n"
               "        end\n"
               "        function a = get.Area(obj)\n"
               "            a = obj.W * obj.H;\n"
               "        end\n"
               "        function obj = set.W(obj, w)\n"
               "            if w < 0, error('LtRect:negative', 'negative width'); end\n"
               "            obj.W = w;\n"
               "        end\n"
               "        function t = who(obj)\n"
               "            t = 'rect';\n"
               "        end\n"
               "    end\n"
               "end\n");
        // Calls the superclass constructor as a bare statement, without assigning to s, unlike
        // LtRect. Its who() extends the inherited one through who@LtRect, so both texts must
        // appear in the result.
        define("LtSquare",
               "classdef LtSquare < LtRect\n"
               "    methods\n"
               "        function s = LtSquare(side)\n"
               "            s@LtRect(side, side);\n"
               "        end\n"
               "        function t = who(obj)\n"
               "            t = ['square of ' who@LtRect(obj)];\n"
               "        end\n"
               "    end\n"
               "end\n");
        define("LtDay", "classdef LtDay\n    enumeration\n        Mon, Tue\n        Wed\n    end\nend\n");
    }
};

// The three objects take the three paths through the constructor: a keeps all defaults, b replaces
// only X, and c replaces X and Y.
TEST_F(LanguageTest, ConstructionAppliesDefaultsThenTheConstructor) {
    run("a = LtPoint; b = LtPoint(5); c = LtPoint(5, [9 9]);");
    EXPECT_EQ(num("a.X"), 1);
    // The default of Y is split by a continuation and followed by a comment; both must be dropped
    // so that one 1-by-3 row remains.
    EXPECT_TRUE(identical(interp::evaluateExpression("a.Y", ws()), vxArray::fromDoubles({1, 3}, {1, 2, 3})));
    EXPECT_EQ(text("a.Label"), "p");
    EXPECT_EQ(num("b.X"), 5);
    EXPECT_EQ(num("numel(b.Y)"), 3);
    EXPECT_EQ(num("c.Y(2)"), 9);
    // Cache is declared without a default, so it starts out empty.
    EXPECT_TRUE(interp::evaluateExpression("a.Cache", ws()).isEmpty());
    EXPECT_EQ(text("class(c)"), "LtPoint");
    EXPECT_EQ(num("isobject(c)"), 1);
    EXPECT_EQ(num("isobject(1)"), 0);
    // A constant property can be read from the class name, with no object made, as well as from an
    // object.
    EXPECT_EQ(text("LtPoint.Unit"), "mm");
    EXPECT_EQ(text("a.Unit"), "mm");
}

TEST_F(LanguageTest, SuperclassConstructorsRunFirst) {
    // Trail grows from '' to 'start' in LtStart and then to 'start-end' in LtFinish; the reverse
    // order would put '-end' first.
    run("f = LtFinish('end');");
    EXPECT_EQ(text("f.Trail"), "start-end");
    EXPECT_EQ(text("class(f)"), "LtFinish");
}

TEST_F(LanguageTest, GetAndSetMethodsAndSuperclassCalls) {
    // The second read of Area must reflect the new width: 2 * 3 = 6 before the assignment and 5 *
    // 3 = 15 after it.
    run("r = LtRect(2, 3); a = r.Area; r.W = 5; b = r.Area;");
    EXPECT_EQ(num("a"), 6);
    EXPECT_EQ(num("b"), 15);
    EXPECT_EQ(errorOf("r.W = -1;"), "LtRect:negative");
    EXPECT_EQ(num("r.W"), 5);
    EXPECT_EQ(text("r.Trail"), "start");  // the explicit superclass call ran once
    run("q = LtSquare(4);");
    EXPECT_EQ(num("q.Area"), 16) << "the statement form of the superclass call constructs the object too";
    EXPECT_EQ(text("q.who()"), "square of rect");
    EXPECT_EQ(text("q.Trail"), "start");
    run("ms = methods(q);");
    // Host helpers such as kalvexSuperCall__ carry a double underscore in their names, and none of
    // them may show up in the method list of a class that uses superclass calls.
    for (std::size_t k = 0; k < var("ms").numel(); ++k)
        EXPECT_EQ(describe(var("ms").cellAt(k)).find("__"), std::string::npos) << describe(var("ms").cellAt(k));
}

// Without a constructor, a call with no arguments still yields an object with its defaults, while
// a single argument is already too many.
TEST_F(LanguageTest, AClassWithoutConstructorTakesNoArguments) {
    run("m = LtMixin;");
    EXPECT_EQ(num("m.M"), 3);
    EXPECT_EQ(errorOf("m = LtMixin(1);"), "KALVEX:class:TooManyInputs");
}

TEST_F(LanguageTest, AccessRulesOutsideAndInsideTheClass) {
    // Each row is one piece of code with the error it must raise. Reading Count is allowed while
    // setting it is not, as only its SetAccess is private. The row for d.P expects the message to
    // name LtDerived, the class of the object, although P is declared in LtBase.
    struct Case {
        const char* code;
        const char* id;  // "" when allowed
        const char* mentions;
    } cases[] = {
        {"p = LtPoint; v = p.Secret;", "KALVEX:class:PropertyAccess", "Secret"},
        {"p = LtPoint; p.Secret = 1;", "KALVEX:class:PropertyAccess", "Secret"},
        {"p = LtPoint; p.Count = 1;", "KALVEX:class:PropertyAccess", "Count"},
        {"p = LtPoint; v = p.Count;", "", ""},
        {"p = LtPoint; p.Unit = 'cm';", "KALVEX:class:PropertyAccess", "Constant"},
        {"d = LtDerived; v = d.P;", "KALVEX:class:PropertyAccess", "LtDerived"},
        {"p = LtPoint; p = p.bump(2);", "", ""},
        {"p = LtPoint; s = p.secret();", "", ""},
        {"d = LtDerived; v = d.prot();", "", ""},
        {"p = LtPoint; p.Nope = 1;", "KALVEX:ops:UnknownProperty", "Nope"},
    };
    // For allowed rows both id and mentions are empty: errorOf() gives "" when nothing was raised,
    // and an empty text is found in any message, so the same two checks fit every row.
    for (const auto& c : cases) {
        std::string msg;
        EXPECT_EQ(errorOf(c.code, &msg), c.id) << c.code << ": " << msg;
        EXPECT_NE(msg.find(c.mentions), std::string::npos) << c.code << ": " << msg;
    }
    // LtPoint is a value class, so bump() changes a copy and its result must be assigned back.
    // Both call forms are used, and Count reaches 2 + 3 = 5.
    run("p = LtPoint; p = p.bump(2); p = bump(p, 3); s = p.secret();");
    EXPECT_EQ(num("p.Count"), 5);
    EXPECT_EQ(num("s"), 42.5);
    EXPECT_EQ(num("LtDerived().prot()"), 7);
}

TEST_F(LanguageTest, ChainedPropertyAssignment) {
    run("p = LtPoint; p.Y(5) = 8; p.Label(1) = 'q';");
    // Index 1 is Y, the second property declared. Assigning element 5 of [1 2 3] fills the gap at
    // position 4 with zero, giving [1 2 3 0 8].
    EXPECT_TRUE(identical(var("p").data().objects()[0]->properties[1].second, vxArray::fromDoubles({1, 5}, {1, 2, 3, 0, 8})));
    EXPECT_EQ(text("p.Label"), "q");
    // An indexed assignment into a property is still a write to that property, so the private
    // SetAccess of Count applies to it too.
    EXPECT_EQ(errorOf("p = LtPoint; p.Count(2) = 1;"), "KALVEX:class:PropertyAccess");
}

TEST_F(LanguageTest, ValueObjectsCopyHandleObjectsShare) {
    run("a = LtPoint; b = a; b.X = 10;");
    EXPECT_EQ(num("a.X"), 1);
    EXPECT_EQ(num("b.X"), 10);
    // h, g and the cell element are one object, so the changes add up whichever name is used: 4,
    // then 4 + 3 = 7, then 7 + 1 = 8.
    run("h = LtCounter; g = h; g.N = 4; h.add(3); add(g, 1); c = {h};");
    EXPECT_EQ(num("h.N"), 8);
    EXPECT_EQ(num("c{1}.N"), 8);
    // Compares the stored object pointers, which proves sharing where equal values alone would
    // not.
    EXPECT_EQ(var("h").data().objects()[0], var("g").data().objects()[0]);
    EXPECT_EQ(num("isa(h, 'handle')"), 1);
    EXPECT_EQ(num("isa(a, 'handle')"), 0);
    // isequal goes by value here: a is untouched by the change to b and so equals a freshly made
    // LtPoint.
    EXPECT_EQ(num("isequal(a, LtPoint)"), 1);
    EXPECT_EQ(num("isequal(a, b)"), 0);
}

TEST_F(LanguageTest, InheritanceIsaAndOverriding) {
    run("d = LtDerived;");
    EXPECT_EQ(text("d.B"), "base");
    EXPECT_EQ(num("d.M + d.D"), 5);
    // kind() is inherited from LtBase, yet its call of obj.who() must pick the override in
    // LtDerived; on a plain LtBase the same code gives 'kind:base'.
    EXPECT_EQ(text("d.kind()"), "kind:derived");
    EXPECT_EQ(text("LtBase().kind()"), "kind:base");
    for (const char* super : {"LtDerived", "LtBase", "LtMixin"}) EXPECT_EQ(num(std::string("isa(d, '") + super + "')"), 1) << super;
    EXPECT_EQ(num("isa(d, 'LtPoint')"), 0);
    EXPECT_EQ(num("isa(LtBase, 'LtDerived')"), 0);
    // Superclass properties first, in declared order of the superclasses.
    vxArray names = interp::evaluateExpression("properties(d)", ws());
    // Three names and not four: the protected P is left out of the list.
    ASSERT_EQ(names.numel(), 3u);
    // The names are stored as 16-bit characters, and the view of length 1 takes just the first of
    // them, which is enough as these names have one letter each.
    EXPECT_EQ(ustring_to_utf8(std::u16string_view(names.cellAt(0).elements<char16_t>(), 1)), "B");
    EXPECT_EQ(ustring_to_utf8(std::u16string_view(names.cellAt(1).elements<char16_t>(), 1)), "M");
    EXPECT_EQ(ustring_to_utf8(std::u16string_view(names.cellAt(2).elements<char16_t>(), 1)), "D");
    // who() is defined in both classes but counts once, and the inherited kind() is included.
    run("ms = methods('LtDerived');");
    EXPECT_EQ(num("numel(ms)"), 3);  // kind, prot, who
}

TEST_F(LanguageTest, StaticMethods) {
    // A static method can be called with or without parentheses, and both forms must give an equal
    // object.
    run("o = LtPoint.origin(); q = LtPoint.origin;");
    EXPECT_EQ(num("o.X"), 0);
    EXPECT_EQ(num("isequal(o, q)"), 1);
}

TEST_F(LanguageTest, Enumerations) {
    run("c = LtColor.green; d = LtDay.Wed; e = [LtDay.Mon LtDay.Tue];");
    EXPECT_EQ(num("c.G"), 1);
    EXPECT_EQ(num("LtColor.red.R"), 1);
    EXPECT_EQ(text("class(d)"), "LtDay");
    EXPECT_EQ(num("isequal(d, LtDay.Wed)"), 1);
    EXPECT_EQ(num("isequal(d, LtDay.Mon)"), 0);
    EXPECT_EQ(num("numel(e)"), 2);
    // The class name alone cannot make an object of an enumeration; its values come from the named
    // members.
    EXPECT_EQ(errorOf("x = LtDay;"), "KALVEX:class:EnumerationConstructor");
    // R has no access restriction in its properties block, but the properties of an enumeration
    // member still cannot be changed from outside.
    EXPECT_EQ(errorOf("c = LtColor.red; c.R = 3;"), "KALVEX:class:PropertyAccess");
    auto* cls = kcos::COSClass::getClass("LtDay");
    ASSERT_NE(cls, nullptr);
    EXPECT_TRUE(cls->isEnumeration());
    vxArray e = var("e");
    // The member index counts from zero here, so 1 means e(2) in the language, which is Tue.
    EXPECT_EQ(cls->getEnumerationMemberName(&e, 1), "Tue");
    run("e(4) = LtDay.Wed;");  // growth fills with the first member
    vxArray g = var("e");
    // Assigning e(4) to a two-element array leaves e(3) as a gap, at index 2 here, and Mon fills
    // it as the first member declared.
    EXPECT_EQ(cls->getEnumerationMemberName(&g, 2), "Mon");
    EXPECT_EQ(cls->getEnumerationMemberName(&g, 3), "Wed");
}

TEST_F(LanguageTest, ObjectArrays) {
    // Assigning a(2, 2) grows the 1-by-3 row to 2-by-3, so a(2, 1) and a(2, 3) come into being
    // without being assigned.
    run("a = [LtPoint(1) LtPoint(2) LtPoint(3)]; b = a(2); a(2, 2) = LtPoint(7); s = size(a);");
    EXPECT_EQ(num("b.X"), 2);
    EXPECT_TRUE(identical(var("s"), vxArray::fromDoubles({1, 2}, {2, 3})));
    // Growth fills with default objects.
    EXPECT_EQ(num("a(2, 1).X"), 1);
    EXPECT_EQ(num("a(2, 3).X"), 1);
    EXPECT_EQ(num("a(2, 2).X"), 7);
    EXPECT_EQ(num("a(1, 3).X"), 3);
    // Accepts any error identifier: what matters is that objects of unrelated classes do not join
    // into one array.
    EXPECT_NE(errorOf("x = [LtPoint LtMixin];"), "");
    // Also inside fields, cells and properties.
    run("st.list(3) = LtPoint(4); c{2}(2) = LtPoint(5); p = LtPoint; p.Cache(2) = LtPoint(6);");
    // list did not exist before, so its first two elements are default objects with X = 1, and the
    // sum is 1 + 4 = 5.
    EXPECT_EQ(num("st.list(1).X + st.list(3).X"), 5);
    EXPECT_EQ(num("c{2}(1).X"), 1);
    EXPECT_EQ(num("p.Cache(1).X + p.Cache(2).X"), 7);
    // Handle growth makes a distinct object per new element.
    run("h(3) = LtCounter; h(1).N = 5;");
    // Had growth put one handle into several elements, setting N through h(1) could also show in
    // h(2).
    EXPECT_EQ(num("h(2).N"), 0);
    EXPECT_NE(var("h").data().objects()[1], var("h").data().objects()[2]);
}

// The statement forms a script that recreates objects uses.
TEST_F(LanguageTest, StatementsThatRebuildObjects) {
    // x and b are built element by element, x from nothing, and b grows from a single object to
    // 1-by-2 and then to 2-by-2. saveVarsTmp is cleared after its object was assigned to p.Cache,
    // which must keep it.
    run("x(1) = LtDay.Mon; x(2) = LtDay.Wed;"
        "b = LtPoint; b.X = 1; b(2) = LtPoint; b(2).X = 2; b(2, 2) = LtPoint; b(2, 2).Label = 'z';"
        "saveVarsTmp{1} = LtPoint; saveVarsTmp{1}.X = 5; p = LtPoint; p.Cache = saveVarsTmp{1}; clear saveVarsTmp;"
        "h = LtCounter; h.N = 3; k = {h, h};");
    EXPECT_EQ(text("class(x)"), "LtDay");
    EXPECT_EQ(num("isequal(x, [LtDay.Mon LtDay.Wed])"), 1);
    EXPECT_TRUE(identical(interp::evaluateExpression("size(b)", ws()), vxArray::fromDoubles({1, 2}, {2, 2})));
    EXPECT_EQ(num("b(1, 2).X"), 2);
    EXPECT_EQ(num("b(2, 1).X"), 1);  // filled by growth
    EXPECT_EQ(text("b(2, 2).Label"), "z");
    EXPECT_EQ(num("p.Cache.X"), 5);
    run("k{2}.N = 9;");
    // Both cells of k hold the handle h, so a change made through the second cell is seen through
    // the variable.
    EXPECT_EQ(num("h.N"), 9);
}

TEST_F(LanguageTest, Display) {
    // The missing semicolon is what triggers the display; the printed text is gathered in output.
    run("p = LtPoint(3)");
    EXPECT_NE(output.find("LtPoint with properties"), std::string::npos) << output;
    EXPECT_NE(output.find("X"), std::string::npos);
    EXPECT_EQ(output.find("Secret"), std::string::npos) << output;
    // Dropping the earlier text lets the next checks look at the display of the enumeration member
    // alone.
    output.clear();
    run("d = LtDay.Tue");
    EXPECT_NE(output.find("Tue"), std::string::npos) << output;
    EXPECT_EQ(output.find("(member)"), std::string::npos) << output;
}

TEST_F(LanguageTest, ClassdefErrorsNameFileAndFault) {
    // Each row is the text of a class file with one fault, and mentions is a word the message must
    // contain so that a user can find the fault: the unknown superclass, the bad access value or
    // the property whose default failed, for example. In LtBad5 the class name differs from the
    // file's name.
    struct Case {
        const char* name;
        const char* text;
        const char* mentions;
    } cases[] = {
        {"LtBad1", "classdef LtBad1\n    properties\n        x = 1\n", "end"},
        {"LtBad2", "classdef LtBad2 < LtNoSuch\nend\n", "LtNoSuch"},
        {"LtBad3", "classdef LtBad3\n    stuff\n    end\nend\n", "stuff"},
        {"LtBad4", "classdef LtBad4\n    properties (Access = sideways)\n        x\n    end\nend\n", "sideways"},
        {"LtBad5", "classdef LtOther\nend\n", "LtOther"},
        {"LtBad6", "classdef LtBad6\n    properties\n        x = 1\n        x = 2\n    end\nend\n", "twice"},
        {"LtBad7", "classdef LtBad7\n    properties\n        x = LtBad7\n    end\nend\n", "LtBad7"},
        {"LtBad8", "classdef LtBad8\n    properties\n        x = undefinedThing + 1\n    end\nend\n", "'x'"},
        {"LtBad9", "classdef LtBad9 < LtBad9b\nend\n", "LtBad9b"},
    };
    // Must be in place before the loop reaches LtBad9; otherwise the superclass would simply be
    // missing and the case would no longer test two classes deriving from each other.
    define("LtBad9b", "classdef LtBad9b < LtBad9\nend\n");  // a cycle
    for (const auto& c : cases) {
        define(c.name, c.text);
        std::string msg;
        EXPECT_NE(errorOf(std::string("v = ") + c.name + ";", &msg), "") << c.name;
        EXPECT_NE(msg.find(c.mentions), std::string::npos) << c.name << ": " << msg;
    }
}

TEST_F(LanguageTest, AChangedFileIsReadAgain) {
    define("LtLive", "classdef LtLive\n    properties\n        V = 1\n    end\nend\n");
    run("a = LtLive;");
    EXPECT_EQ(num("a.V"), 1);
    // Rewrites the definition under the same name while an object of the old one still exists. The
    // sum 2 + 3 = 5 needs both the new default of V and the added property W, so a kept old
    // definition cannot pass.
    define("LtLive", "classdef LtLive\n    properties\n        V = 2\n        W = 3\n    end\nend\n");
    run("b = LtLive;");
    EXPECT_EQ(num("b.V + b.W"), 5);
}

}  // namespace
}  // namespace kalvex::testing
