// The rules of the class system that class authors and the library rely on: Abstract classes,
// immutable properties, access lists, handle identity and deletion, comparisons of handle
// graphs that refer back to themselves, enumerations, native methods with member access,
// visibility and signatures, and the "defined by this level" answers.
#include "host/classsystem.hpp"
#include "host/vxarray.hpp"
#include "tests/classes/ClassTestSupport.hpp"

#include <memory>

namespace kalvex::testing {
namespace {

class ClassRulesTest : public ClassTest {
protected:
    static void SetUpTestSuite() {
        ClassTest::SetUpTestSuite();
        define("CrShape",
               "classdef (Abstract) CrShape\n"
               "    properties\n"
               "        Name = 'shape'\n"
               "    end\n"
               "end\n");
        define("CrArea",
               "classdef CrArea\n"
               "    methods (Abstract)\n"
               "        a = area(obj)\n"
               "        [p, q] = corners(obj, k)\n"
               "        describe(obj)\n"
               "    end\n"
               "end\n");
        define("CrSquare",
               "classdef CrSquare < CrArea & CrShape\n"
               "    properties\n"
               "        Side = 2\n"
               "    end\n"
               "    methods\n"
               "        function a = area(obj)\n"
               "            a = obj.Side ^ 2;\n"
               "        end\n"
               "        function [p, q] = corners(obj, k)\n"
               "            p = k; q = k;\n"
               "        end\n"
               "        function describe(obj)\n"
               "        end\n"
               "    end\n"
               "end\n");
        define("CrHalf", "classdef CrHalf < CrArea\n    methods\n        function a = area(obj)\n            a = 1;\n"
                         "        end\n    end\nend\n");
        define("CrFixed",
               "classdef CrFixed\n"
               "    properties (SetAccess = immutable)\n"
               "        Id = 0\n"
               "    end\n"
               "    methods\n"
               "        function obj = CrFixed(id)\n"
               "            if nargin > 0, obj.Id = id; end\n"
               "        end\n"
               "        function obj = change(obj, id)\n"
               "            obj.Id = id;\n"
               "        end\n"
               "    end\n"
               "end\n");
        define("CrFriend",
               "classdef CrFriend\n"
               "    methods (Static)\n"
               "        function v = peek(o)\n"
               "            v = o.Hidden;\n"
               "        end\n"
               "        function o = poke(o, v)\n"
               "            o.Hidden = v;\n"
               "        end\n"
               "        function v = ask(o)\n"
               "            v = o.secret();\n"
               "        end\n"
               "    end\n"
               "end\n");
        define("CrFriendChild", "classdef CrFriendChild < CrFriend\nend\n");
        define("CrStranger",
               "classdef CrStranger\n    methods (Static)\n        function v = peek(o)\n            v = o.Hidden;\n"
               "        end\n    end\nend\n");
        define("CrGuarded",
               "classdef CrGuarded\n"
               "    properties (GetAccess = ?CrFriend, SetAccess = {?CrFriend, ?CrStranger})\n"
               "        Hidden = 7\n"
               "    end\n"
               "    methods (Access = ?CrFriend)\n"
               "        function v = secret(obj)\n"
               "            v = 42;\n"
               "        end\n"
               "    end\n"
               "end\n");
        define("CrNode",
               "classdef CrNode < handle\n"
               "    properties\n"
               "        Next\n"
               "        V = 0\n"
               "    end\n"
               "end\n");
        define("CrTracked",
               "classdef CrTracked < handle\n"
               "    properties\n"
               "        V = 1\n"
               "    end\n"
               "    methods\n"
               "        function delete(obj)\n"
               "            global crDeleted\n"
               "            crDeleted = [crDeleted obj.V];\n"
               "        end\n"
               "    end\n"
               "end\n");
        define("CrLevel",
               "classdef CrLevel < int32\n"
               "    enumeration\n"
               "        low (1)\n"
               "        high (10)\n"
               "    end\n"
               "end\n");
        define("CrWeek", "classdef CrWeek\n    enumeration\n        Mon, Tue\n    end\nend\n");
        define("CrValue", "classdef CrValue\n    properties\n        V = 1\n    end\nend\n");
        // A handle and a value held in properties that only the class sets, in a value and a handle class.
        const std::string held = "    properties (SetAccess = private)\n        H\n        W\n    end\n"
                                 "    methods\n        function obj = init(obj)\n            obj.H = CrNode; obj.W = CrValue;\n"
                                 "        end\n    end\nend\n";
        define("CrHolder", "classdef CrHolder\n" + held);
        define("CrHandleHolder", "classdef CrHandleHolder < handle\n" + held);
    }
};

TEST_F(ClassRulesTest, AbstractClassesAndMethodsCannotBeConstructed) {
    // An empty id means that the statement must run without an error. The forms with and without
    // parentheses are both listed because both construct an object.
    struct Case {
        const char* code;
        const char* id;
    } cases[] = {
        {"x = CrShape;", "KALVEX:class:AbstractClass"},
        {"x = CrShape();", "KALVEX:class:AbstractClass"},
        {"x = CrArea;", "KALVEX:class:AbstractClass"},
        {"x = CrHalf;", "KALVEX:class:AbstractClass"},  // corners and describe are still Abstract
        {"x = CrSquare;", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(errorOf(c.code), c.id) << c.code;
    run("s = CrSquare; a = s.area(); [p, q] = s.corners(3);");
    EXPECT_EQ(num("a"), 4);
    EXPECT_EQ(num("p + q"), 6);
    EXPECT_EQ(text("s.Name"), "shape");
    // The library calls the class by name without arguments: an Abstract class fails there.
    EXPECT_THROW(callFunction("CrShape", {}, 1, true), HostUserError);
    auto* shape = kcos::COSClass::getClass("CrShape");
    auto* half = kcos::COSClass::getClass("CrHalf");
    auto* square = kcos::COSClass::getClass("CrSquare");
    // The queries below dereference these pointers, so a failed lookup has to end the test here.
    ASSERT_TRUE(shape && half && square);
    EXPECT_TRUE(shape->isAbstract());
    EXPECT_TRUE(half->isAbstract());
    EXPECT_FALSE(square->isAbstract());
    // Lookup on CrHalf finds the inherited, still Abstract corners, but for area it finds CrHalf's
    // own version ahead of the Abstract declaration in CrArea.
    EXPECT_TRUE(half->findMethod("corners")->isAbstract());
    EXPECT_FALSE(half->findMethod("area")->isAbstract());
}

TEST_F(ClassRulesTest, ImmutablePropertiesAreSetOnlyByTheConstructor) {
    run("f = CrFixed(5);");
    EXPECT_EQ(num("f.Id"), 5);
    std::string msg;
    EXPECT_EQ(errorOf("f.Id = 6;", &msg), "KALVEX:class:PropertyAccess");
    // The identifier is shared with other refused property accesses, so the message text is what
    // shows that immutability was the reason.
    EXPECT_NE(msg.find("immutable"), std::string::npos) << msg;
    EXPECT_EQ(errorOf("f = f.change(6);"), "KALVEX:class:PropertyAccess");  // a method is not enough
    // CrFixed is a value class and both attempts failed before anything was assigned, so f must
    // still hold the 5 given to its constructor.
    EXPECT_EQ(num("f.Id"), 5);
    const kcos::COSProperty* id = kcos::COSClass::getClass("CrFixed")->findProperty("Id");
    ASSERT_NE(id, nullptr);
    // Only the fact that setting is not public is fixed here; the exact access value is left open,
    // while reading must be plainly public.
    EXPECT_NE(id->getSetAccess(), kcos::COS_ACCESS_PUBLIC);
    EXPECT_EQ(id->getGetAccess(), kcos::COS_ACCESS_PUBLIC);
}

TEST_F(ClassRulesTest, AccessListsOpenMembersToTheListedClassesOnly) {
    struct Case {
        const char* code;
        const char* id;
    } cases[] = {
        {"g = CrGuarded; v = CrFriend.peek(g);", ""},
        {"g = CrGuarded; v = CrFriendChild.peek(g);", ""},  // a subclass of a listed class
        {"g = CrGuarded; g = CrFriend.poke(g, 3);", ""},
        {"g = CrGuarded; v = CrFriend.ask(g);", ""},
        {"g = CrGuarded; v = CrStranger.peek(g);", "KALVEX:class:PropertyAccess"},  // may set, not read
        {"g = CrGuarded; v = g.Hidden;", "KALVEX:class:PropertyAccess"},
        {"g = CrGuarded; g.Hidden = 1;", "KALVEX:class:PropertyAccess"},
        {"g = CrGuarded; v = g.secret();", "KALVEX:class:MethodAccess"},
    };
    for (const auto& c : cases) EXPECT_EQ(errorOf(c.code), c.id) << c.code;
    // CrGuarded is a value class, so poke changes a copy and the result must be assigned back to
    // g. Reading 3 and not the default 7 proves that the write arrived.
    run("g = CrGuarded; g = CrFriend.poke(g, 3); v = CrFriend.peek(g); w = CrFriend.ask(g);");
    EXPECT_EQ(num("v"), 3);
    EXPECT_EQ(num("w"), 42);
    auto* cls = kcos::COSClass::getClass("CrGuarded");
    EXPECT_NE(cls->findProperty("Hidden")->getGetAccess(), kcos::COS_ACCESS_PUBLIC);
    EXPECT_NE(cls->findMethod("secret")->getAccess(), kcos::COS_ACCESS_PUBLIC);
    // The question is asked from the workspace, outside the listed classes, so the restricted
    // method is reported as absent.
    EXPECT_EQ(num("ismethod(CrGuarded, 'secret')"), 0);
}

// Assigning through a handle held in a property changes the handle's object, not the property:
// its SetAccess does not apply. Replacing the handle, or assigning into a value, sets the property.
TEST_F(ClassRulesTest, AssigningThroughAHandleInAPropertyLeavesThePropertyAsItWas) {
    for (const std::string cls : {"CrHolder", "CrHandleHolder"}) {
        SCOPED_TRACE(cls);
        run("p = " + cls + "; p = p.init(); h = p.H; p.H.V = 5; p.H.Next = CrNode; p.H.Next.V = 6;");
        EXPECT_EQ(num("h.V"), 5);
        EXPECT_EQ(num("p.H.Next.V"), 6);
        EXPECT_EQ(num("p.H == h"), 1);
        for (const char* sets : {"p.H = CrNode;", "p.W.V = 2;", "p.H(2) = CrNode;", "p.H(1) = CrNode;"})
            EXPECT_EQ(errorOf(sets), "KALVEX:class:PropertyAccess") << sets;
        EXPECT_EQ(num("numel(p.H)"), 1);
        EXPECT_EQ(num("p.W.V"), 1);
    }
}

TEST_F(ClassRulesTest, HandleIdentityValidityAndDelete) {
    // Comparing an array with a scalar handle works element by element: [a c a] == a gives true,
    // false, true.
    run("a = CrNode; b = a; c = CrNode; e1 = a == b; e2 = a == c; n1 = a ~= c; arr = [a c a]; m = arr == a;");
    EXPECT_EQ(num("e1"), 1);
    EXPECT_EQ(num("e2"), 0);
    EXPECT_EQ(num("n1"), 1);
    // Builds the expected 1x3 logical by setting elements 0 and 2; element 1 stays as it was
    // created, which stands for the comparison with c.
    EXPECT_TRUE(identical(var("m"), [] {
        vxArray r = vxArray::logical({1, 3});
        r.mutableElements<std::uint8_t>()[0] = 1;
        r.mutableElements<std::uint8_t>()[2] = 1;
        return r;
    }()));
    EXPECT_EQ(num("isequal(a, b)"), 1);
    EXPECT_EQ(num("isequal(a, c)"), 1);  // equal property values
    run("c.V = 2;");
    // For handles isequal looks at property values, not at identity: after c.V = 2 the objects
    // hold 0 and 2 and are no longer equal.
    EXPECT_EQ(num("isequal(a, c)"), 0);
    run("delete(b); va = isvalid(a); vc = isvalid(c); both = isvalid([a c]);");
    EXPECT_EQ(num("va"), 0);  // every reference sees the deletion
    EXPECT_EQ(num("vc"), 1);
    // isvalid answers per element, so an array holding a deleted and a live handle gives two
    // results and raises no error.
    EXPECT_EQ(num("numel(both)"), 2);
    EXPECT_EQ(errorOf("v = a.V;"), "KALVEX:class:InvalidHandle");
    EXPECT_EQ(errorOf("a.V = 3;"), "KALVEX:class:InvalidHandle");
    EXPECT_EQ(errorOf("x = CrValue == CrValue;"), "KALVEX:ops:UnsupportedOperands");
    EXPECT_EQ(errorOf("delete(CrValue);"), "KALVEX:delete:NotHandle");
    // A class's own delete method runs once, before the object becomes invalid.
    run("global crDeleted; crDeleted = []; t = CrTracked; t.V = 9; u = t; delete(t); delete(u);");
    // The result must be the single number 9. Deleting again through u, which refers to the same
    // object, must append nothing; a second run of the method would leave [9 9].
    EXPECT_TRUE(identical(var("crDeleted"), vxArray::scalar(9)));
    // The method forms end the object too, with or without a delete method of the class's own.
    for (const char* form : {"x.delete();", "CrTracked.delete(x);", "y.delete();"}) {
        SCOPED_TRACE(form);
        // The cell alias keeps a second reference to each object, so validity is checked through
        // something other than the variable that was deleted.
        run(std::string("global crDeleted; crDeleted = []; x = CrTracked; x.V = 4; y = CrNode; alias = {x, y};") + form);
        // The first letter of the form tells which object it ends: the forms starting with x and C
        // delete the CrTracked object, the one starting with y the CrNode object, whose class has
        // no delete method.
        const bool tracked = form[0] != 'y';
        // The deleted object must be invalid and the other one still valid. For y.delete() that
        // means alias{2} is gone, alias{1} lives and crDeleted stays empty.
        EXPECT_EQ(num(tracked ? "isvalid(alias{1})" : "isvalid(alias{2})"), 0);
        EXPECT_EQ(num(tracked ? "isvalid(alias{2})" : "isvalid(alias{1})"), 1);
        EXPECT_EQ(num("numel(crDeleted)"), tracked ? 1 : 0);
        if (tracked) {
            EXPECT_EQ(errorOf("v = alias{1}.V;"), "KALVEX:class:InvalidHandle");
        }
    }
}

// Two graphs of handles that loop back to themselves used to make the comparisons recurse
// without end.
TEST_F(ClassRulesTest, ComparisonsEndOnHandleGraphsThatLoopBack) {
    // Builds a and b as one-node loops, p and q as a loop of two, and r as a one-node loop with V
    // = 1, so that loops of different length and loops of different content can be compared.
    run("a = CrNode; a.Next = a; b = CrNode; b.Next = b;"
        "p = CrNode; q = CrNode; p.Next = q; q.Next = p;"
        "r = CrNode; r.Next = r; r.V = 1;");
    EXPECT_EQ(num("isequal(a, b)"), 1);
    // Following Next from both sides gives the pairs (a, p), (a, q), and then (a, p) again. Every
    // V met is 0, so the graphs count as equal although one has one node and the other two.
    EXPECT_EQ(num("isequal(a, p)"), 1);
    EXPECT_EQ(num("isequal(a, r)"), 0);
    EXPECT_EQ(num("isequal({a, 1}, {b, 1})"), 1);
    EXPECT_TRUE(identical(var("a"), var("b")));
    EXPECT_TRUE(identical(var("a"), var("p")));
    EXPECT_FALSE(identical(var("a"), var("r")));
    // The first cells, a and b, are equal loops, and the second cells differ in V, 1 against 2.
    // Equality found while going round the first loop must not carry over to the second pair.
    run("r2 = CrNode; r2.Next = r2; r2.V = 2; s1 = {a, r}; s2 = {b, r2};");
    EXPECT_FALSE(identical(var("s1"), var("s2")));  // a difference behind the loop still counts
    // Counted handles that refer to themselves are never freed: the loops are broken here.
    run("a.Next = []; b.Next = []; p.Next = []; r.Next = []; r2.Next = [];");
}

TEST_F(ClassRulesTest, EnumerationsMembersAndIntegerBase) {
    run("l = CrLevel.low; h = CrLevel.high; e = l == CrLevel.low; f = l == h; arr = [CrLevel.low CrLevel.high];"
        "g = arr == CrLevel.high; w = CrWeek.Mon ~= CrWeek.Tue;");
    EXPECT_EQ(num("e"), 1);
    EXPECT_EQ(num("f"), 0);
    // arr holds low and high, so comparing it with high gives false, then true.
    EXPECT_EQ(num("g(2)"), 1);
    EXPECT_EQ(num("g(1)"), 0);
    EXPECT_EQ(num("w"), 1);
    // An enumeration built on int32 still reports its own class name and not that of its base.
    EXPECT_EQ(text("class(l)"), "CrLevel");
    EXPECT_TRUE(kcos::COSClass::getClass("CrLevel")->isEnumeration());
    // The members convert as their values.
    run("v = int32(CrLevel.high); d = double([CrLevel.low CrLevel.high]);");
    EXPECT_EQ(var("v").className(), "int32");
    // num accepts double and logical results only, so the int32 value is read from the array
    // directly.
    EXPECT_EQ(var("v").elements<std::int32_t>()[0], 10);
    EXPECT_TRUE(identical(var("d"), row({1, 10})));
    // define just writes the file, so the error appears when the class is first used. A class
    // derived from int8 may not declare a property like X here.
    define("CrBadBase", "classdef CrBadBase < int8\n    properties\n        X\n    end\nend\n");
    EXPECT_EQ(errorOf("x = CrBadBase;"), "KALVEX:class:BuiltinSuperclass");
}

// A native method whose name, access, visibility and signature are set by the test, and whose
// result shows which inputs reached it. The text result lets the table below check conversions
// made before the call as well as the call itself.
class Recorder : public kcos::COSMethodInfo {
public:
    Recorder(std::string name, std::vector<std::string> inputs, int access = kcos::COS_ACCESS_PUBLIC,
             bool visible = true, bool repeating = false)
        : name_(std::move(name)), sig_(kcos::COSMethodSignature::createMethodSignature()), access_(access),
          visible_(visible) {
        // Input types are matched by position, so the order of this list is the order of the
        // arguments.
        for (const auto& t : inputs) sig_->addInputType(kcos::makeInterned(t));
        // With the flag set, the last declared type goes on applying to further inputs, which is
        // why many, declared with one input, accepts four.
        sig_->setLastInputRepeating(repeating);
    }
    std::string name() const override { return name_; }
    bool isStatic() const override { return isStatic_; }
    // The signature stays owned by this object, so the returned pointer is good only as long as
    // the Recorder lives.
    const kcos::COSMethodSignature* signature() const override { return sig_.get(); }
    int getMemberAccess() const override { return access_; }
    bool isVisible() const override { return visible_; }
    // Each path puts one newly allocated array in plhs[0], which the Recorder does not keep. The
    // number of requested outputs is ignored.
    void invoke(int, vxArray** plhs, int nrhs, const vxArray* const* prhs) override {
        // Returns the class of its last input, or the object for a constructor.
        if (nrhs == 0) {
            plhs[0] = new vxArray(vxArray::charRowUtf8("none"));
            return;
        }
        plhs[0] = isCtor_ ? new vxArray(*prhs[0]) : new vxArray(vxArray::charRowUtf8(prhs[nrhs - 1]->className()));
    }
    // Public so that a test can turn a Recorder into a constructor before the class is defined.
    // The static default lets the other methods be called through the class name without an
    // object.
    bool isStatic_ = true, isCtor_ = false;

private:
    std::string name_;
    std::unique_ptr<kcos::COSMethodSignature> sig_;
    int access_;
    bool visible_;
};

TEST_F(ClassRulesTest, NativeMethodsWithAccessVisibilityAndSignatures) {
    kcos::COSClassDefinition base;
    base.name = "kalvex.test.rules.Base";
    // Takes the last part of the dotted class name, which makes it the constructor. It is
    // protected, so calling the class directly fails while creating a subclass object works.
    auto ctor = std::make_shared<Recorder>("Base", std::vector<std::string>{}, kcos::COS_ACCESS_PROTECTED);
    ctor->isCtor_ = true;
    ctor->isStatic_ = false;
    base.methods.push_back(ctor);
    base.methods.push_back(std::make_shared<Recorder>("text", std::vector<std::string>{"asciiString"}));
    base.methods.push_back(std::make_shared<Recorder>("cellOnly", std::vector<std::string>{"cell", "struct"}));
    base.methods.push_back(std::make_shared<Recorder>("many", std::vector<std::string>{"any"}, 0, true, true));
    base.methods.push_back(std::make_shared<Recorder>("typed", std::vector<std::string>{"kalvex.test.rules.Base"}));
    base.methods.push_back(std::make_shared<Recorder>("quiet", std::vector<std::string>{}, 0, false));
    base.methods.push_back(std::make_shared<Recorder>("inner", std::vector<std::string>{}, kcos::COS_ACCESS_PROTECTED));
    // Must come before CrNativeChild is first used, since that class names this one as its
    // superclass.
    kcos::omDefineClass(base);
    define("CrNativeChild", "classdef CrNativeChild < kalvex.test.rules.Base\n    properties\n        V = 1\n    end\nend\n");

    const std::string B = "kalvex.test.rules.Base";
    struct Case {
        // Owns its text because the statements are joined from pieces at run time; a plain pointer
        // would refer to a temporary that is already gone.
        std::string code;
        const char* id;
        const char* result;  // the class the method saw for its last input ("" when failing)
    } cases[] = {
        {"r = " + B + ".text('abc');", "", "char"},
        {"r = " + B + ".text(\"abc\");", "", "char"},  // a string scalar becomes text
        {"r = " + B + ".text(3);", "KALVEX:class:InputType", ""},
        {"r = " + B + ".text(['ab'; 'cd']);", "KALVEX:class:InputType", ""},
        {"r = " + B + ".text('a', 'b');", "KALVEX:class:TooManyInputs", ""},
        {"r = " + B + ".text();", "", "none"},  // missing inputs are the method's business
        {"r = " + B + ".cellOnly({1}, struct('a', 1));", "", "struct"},
        {"r = " + B + ".cellOnly(1, struct('a', 1));", "KALVEX:class:InputType", ""},
        {"r = " + B + ".cellOnly({1}, {2});", "KALVEX:class:InputType", ""},
        {"r = " + B + ".many(1, 'x', {}, 4);", "", "double"},
        {"r = " + B + ".typed(CrNativeChild);", "", "CrNativeChild"},  // a subclass object
        {"r = " + B + ".typed(1);", "KALVEX:class:InputType", ""},
        {"r = " + B + ".inner();", "KALVEX:class:MethodAccess", ""},
        {"r = " + B + "();", "KALVEX:class:ConstructorAccess", ""},
        {"r = CrNativeChild; r = r.V;", "", ""},  // the protected constructor runs for a subclass
    };
    for (const auto& c : cases) {
        std::string msg;
        EXPECT_EQ(errorOf(c.code, &msg), c.id) << c.code << ": " << msg;
        // The last row succeeds with an empty result because r is then the number 1, which text
        // would report as a failure.
        if (*c.id == 0 && *c.result) {
            EXPECT_EQ(text("r"), c.result) << c.code;
        }
    }
    // Hidden and non-public methods are not listed and ismethod does not see them.
    run("m = methods('" + B + "'); a = ismethod(CrNativeChild, 'text'); b = ismethod(CrNativeChild, 'quiet');"
        "c = ismethod(CrNativeChild, 'inner'); q = " + B + ".quiet();");
    EXPECT_EQ(num("a"), 1);
    EXPECT_EQ(num("b"), 0);
    EXPECT_EQ(num("c"), 0);
    EXPECT_EQ(text("q"), "none");  // hidden, yet callable
    vxArray m = var("m");
    for (vxSize k = 0; k < m.numel(); ++k) {
        // The name is stored as UTF-16 and its length comes from numel, so it is converted before
        // being compared with plain strings.
        std::string n = ustring_to_utf8(std::u16string_view(m.cellAt(k).elements<char16_t>(), m.cellAt(k).numel()));
        EXPECT_TRUE(n != "quiet" && n != "inner" && n != "Base") << n;
    }
}

TEST_F(ClassRulesTest, DefinedByThisLevelAndInheritedPropertyLookup) {
    define("CrTop", "classdef CrTop\n    properties\n        T = 1\n    end\n    methods\n        function r = m(o)\n"
                    "            r = 1;\n        end\n    end\nend\n");
    define("CrBottom", "classdef CrBottom < CrTop\n    properties\n        U = 2\n    end\n    methods\n"
                       "        function r = n(o)\n            r = 2;\n        end\n    end\nend\n");
    auto* bottom = kcos::COSClass::getClass("CrBottom");
    ASSERT_NE(bottom, nullptr);
    // definesProperty and definesMethod answer for this level alone, whereas findProperty also
    // climbs to the superclasses: T is not defined by CrBottom and yet is found through it.
    EXPECT_TRUE(bottom->definesProperty("U"));
    EXPECT_FALSE(bottom->definesProperty("T"));
    EXPECT_TRUE(bottom->definesMethod("n"));
    EXPECT_FALSE(bottom->definesMethod("m"));
    ASSERT_NE(bottom->findProperty("T"), nullptr);
    EXPECT_EQ(bottom->findProperty("T")->getDefiningClassName(), "CrTop");
    EXPECT_EQ(bottom->findProperty("U")->getDefiningClassName(), "CrBottom");
    EXPECT_EQ(bottom->findProperty("Nope"), nullptr);
    EXPECT_TRUE(kcos::COSClass::getClass("CrTop")->definesMethod("m"));
}

TEST_F(ClassRulesTest, ClearClassesForgetsDefinitionsReadFromFiles) {
    define("CrLive", "classdef CrLive\n    properties\n        V = 1\n    end\nend\n");
    run("a = CrLive;");
    ObjectClass* first = classes::definedClass("CrLive");
    ASSERT_NE(first, nullptr);
    run("clear classes");
    // The file of CrLive is still in the folder, so a null answer also shows that definedClass
    // reports what is loaded and does not read the file itself.
    EXPECT_EQ(classes::definedClass("CrLive"), nullptr);
    EXPECT_EQ(ws().find("a"), nullptr);  // variables go too
    // Using the name again loads the class from the same file, so clearing loses the definition
    // but not the ability to construct.
    run("b = CrLive;");
    EXPECT_EQ(num("b.V"), 1);
    // Natively defined classes stay.
    kcos::COSClassDefinition native;
    native.name = "kalvex.test.rules.Kept";
    kcos::omDefineClass(native);
    run("clear classes");
    EXPECT_NE(kcos::COSClass::getClass("kalvex.test.rules.Kept"), nullptr);
}

TEST_F(ClassRulesTest, LoadRejectsAMemberItsEnumerationDoesNotDeclare) {
    define("CrMonth", "classdef CrMonth\n    enumeration\n        Jan, Feb\n    end\nend\n");
    std::string file = folder() + "/months.kvd";
    // Stores Feb while it is the second member, then clears x so that the workspace holds no
    // object of the old definition when the file is rewritten.
    run("x = CrMonth.Feb; save('" + file + "', 'x'); clear x");
    // Replaces Feb by March under the same class name. No clear classes follows, so the test also
    // relies on the changed file being noticed.
    define("CrMonth", "classdef CrMonth\n    enumeration\n        Jan, March\n    end\nend\n");
    std::string msg;
    EXPECT_EQ(errorOf("s = load('" + file + "');", &msg), "KALVEX:load:UnknownEnumerationMember");
    EXPECT_NE(msg.find("Feb"), std::string::npos) << msg;
    // A failed load must not leave a partly filled s behind.
    EXPECT_EQ(ws().find("s"), nullptr);
    // Feb is back but now first, where it was second when saved. A match by position would give
    // Jan, so ok = 1 shows that members are restored by name.
    define("CrMonth", "classdef CrMonth\n    enumeration\n        Feb, Jan\n    end\nend\n");
    run("s = load('" + file + "'); ok = s.x == CrMonth.Feb;");
    EXPECT_EQ(num("ok"), 1);
}

}  // namespace
}  // namespace kalvex::testing
