// The class system as the library sees it (host/classsystem.hpp): class lookup, superclasses,
// properties per level with their attributes, methods with theirs, objects and object arrays,
// enumerations, class contexts, classes defined natively and run-time properties.
#include "host/classsystem.hpp"
#include "host/vxarray.hpp"
#include "refhost/ops/Operations.hpp"
#include "tests/classes/ClassTestSupport.hpp"

#include <memory>

namespace kalvex::testing {
namespace {

// Checks the native interface to the class system by comparing its answers with classes whose
// content is known. Most tests create objects in a script, fetch them as vxArray values and
// examine them through the kcos functions; others define classes natively and then use them from a
// script. Both sides work on the same objects, so a change made on one side has to be visible on
// the other. The classes written by the suite setup are shared, and the expected lists and tables
// in the tests follow their declaration order.
class HostInterfaceTest : public ClassTest {
protected:
    static void SetUpTestSuite() {
        ClassTest::SetUpTestSuite();
        // The handle superclass here is what makes HiLeaf a handle, since HiSide is not one.
        define("HiTop", "classdef HiTop < handle\n    properties\n        T = 1\n    end\nend\n");
        // Supplies attributes that must still be reported when a member is reached through HiLeaf:
        // protected setting for S, and a method that is both static and sealed.
        define("HiSide",
               "classdef HiSide\n"
               "    properties (GetAccess = public, SetAccess = protected)\n"
               "        S = 's'\n"
               "    end\n"
               "    methods (Static, Sealed)\n"
               "        function r = make()\n"
               "            r = 1;\n"
               "        end\n"
               "    end\n"
               "end\n");
        // Each property block sets a different attribute, and the order A to F is the row order of
        // the table in the property test. The method order is checked as well, so adding or moving
        // a member here means changing those lists.
        define("HiLeaf",
               "classdef HiLeaf < HiTop & HiSide\n"
               "    properties\n"
               "        A = 1\n"
               "        B\n"
               "    end\n"
               "    properties (Transient)\n"
               "        C = 3\n"
               "    end\n"
               "    properties (Dependent)\n"
               "        D\n"
               "    end\n"
               "    properties (Constant, Hidden)\n"
               "        E = 5\n"
               "    end\n"
               "    properties (Access = private)\n"
               "        F = 6\n"
               "    end\n"
               "    methods\n"
               "        function r = plain(obj)\n"
               "            r = obj.A;\n"
               "        end\n"
               "        function r = peek(obj)\n"
               "            r = obj.F;\n"
               "        end\n"
               "    end\n"
               "    methods (Static)\n"
               "        function r = writeContentsForSaveVars(obj, stream)\n"
               "            r = 2;\n"
               "        end\n"
               "    end\n"
               "    methods (Access = protected)\n"
               "        function r = inner(obj)\n"
               "            r = 3;\n"
               "        end\n"
               "    end\n"
               "end\n");
        // Members are numbered by position from 1: clubs 1, diamonds 2, hearts 3, spades 4.
        define("HiSuit", "classdef HiSuit\n    enumeration\n        clubs, diamonds, hearts, spades\n    end\nend\n");
    }
    static std::vector<std::string> names(const std::vector<const kcos::COSProperty*>& ps) {
        std::vector<std::string> out;
        for (const auto* p : ps) out.push_back(p->getName());
        return out;
    }
};

TEST_F(HostInterfaceTest, LookupByNameAndHierarchy) {
    // An unknown name gives a null pointer, not an exception, so callers have to test the result.
    EXPECT_EQ(kcos::COSClass::getClass("HiNoSuchClass"), nullptr);
    EXPECT_EQ(kcos::COSClass::getClass("sin"), nullptr);  // a function, not a class
    kcos::COSClass* leaf = kcos::COSClass::getClass(kcos::makeInterned("HiLeaf"));
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf->getName(), "HiLeaf");
    EXPECT_TRUE(leaf->isHandle());  // through HiTop
    EXPECT_FALSE(leaf->isEnumeration());
    auto supers = leaf->getSuperclasses();
    // The entries are indexed right below, so a wrong count must stop the test. The order is that
    // of the classdef line, HiTop before HiSide.
    ASSERT_EQ(supers.size(), 2u);
    EXPECT_EQ(supers[0]->getName(), "HiTop");
    EXPECT_EQ(supers[1]->getName(), "HiSide");
    EXPECT_EQ(supers[0]->getSuperclasses().at(0)->getName(), "handle");
    // A class counts as a subclass of itself, and the test reaches up through HiTop to the
    // built-in handle.
    for (const char* s : {"HiLeaf", "HiTop", "HiSide", "handle"}) EXPECT_TRUE(leaf->isSubclassOf(s)) << s;
    EXPECT_FALSE(leaf->isSubclassOf("HiSuit"));
    EXPECT_FALSE(supers[1]->isSubclassOf("HiLeaf"));
    EXPECT_FALSE(supers[1]->isHandle());
}

TEST_F(HostInterfaceTest, PropertiesPerLevelInOrderWithAttributes) {
    kcos::COSClass* leaf = kcos::COSClass::getClass("HiLeaf");
    ASSERT_NE(leaf, nullptr);
    auto own = leaf->getOwnProperties();
    // Own properties leave out inherited ones: T and S are missing although HiLeaf has both.
    EXPECT_EQ(names(own), (std::vector<std::string>{"A", "B", "C", "D", "E", "F"}));
    // One row for each property from A to F. Access 0 is what an unrestricted property reports and
    // 2 what private gives for F. C, D and E are excluded from saving because they are Transient,
    // Dependent and Constant, in that order.
    struct Want {
        int get, set;
        bool transient, constant, dependent, hidden, excluded;
    } want[] = {
        {0, 0, false, false, false, false, false}, {0, 0, false, false, false, false, false},
        {0, 0, true, false, false, false, true},   {0, 0, false, false, true, false, true},
        {0, 0, false, true, false, true, true},    {2, 2, false, false, false, false, false},
    };
    for (std::size_t k = 0; k < own.size(); ++k) {
        const auto* p = own[k];
        SCOPED_TRACE(p->getName());
        EXPECT_EQ(p->getGetAccess(), want[k].get);
        EXPECT_EQ(p->getSetAccess(), want[k].set);
        EXPECT_EQ(p->isTransient(), want[k].transient);
        EXPECT_EQ(p->isConstant(), want[k].constant);
        EXPECT_EQ(p->isDependent(), want[k].dependent);
        EXPECT_EQ(p->isHidden(), want[k].hidden);
        EXPECT_EQ(p->isExcludedFromSave(), want[k].excluded);
    }
    auto side = leaf->getSuperclasses()[1]->getOwnProperties();
    ASSERT_EQ(side.size(), 1u);
    EXPECT_EQ(side[0]->getGetAccess(), kcos::COS_ACCESS_PUBLIC);
    EXPECT_EQ(side[0]->getSetAccess(), kcos::COS_ACCESS_PROTECTED);
    EXPECT_TRUE(kcos::COSClass::getClass("handle")->getOwnProperties().empty());
}

TEST_F(HostInterfaceTest, MethodsByNameAndIteration) {
    kcos::COSClass* leaf = kcos::COSClass::getClass("HiLeaf");
    ASSERT_NE(leaf, nullptr);
    const kcos::COSMethod* w = leaf->findMethod("writeContentsForSaveVars");
    ASSERT_NE(w, nullptr);
    // The parameter named obj does not make this an instance method; the Static block decides.
    EXPECT_TRUE(w->isStatic());
    EXPECT_FALSE(w->isSealed());
    EXPECT_EQ(w->getAccess(), 0);
    const kcos::COSMethod* plain = leaf->findMethod("plain");
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(plain->isStatic());
    EXPECT_EQ(leaf->findMethod("inner")->getAccess(), kcos::COS_ACCESS_PROTECTED);
    // Inherited: found through the superclass, with the superclass's attributes.
    const kcos::COSMethod* make = leaf->findMethod("make");
    ASSERT_NE(make, nullptr);
    EXPECT_TRUE(make->isStatic());
    EXPECT_TRUE(make->isSealed());
    EXPECT_EQ(make->getDefiningClassName(), "HiSide");
    // No level of the hierarchy declares this name, so the lookup ends with null.
    EXPECT_EQ(leaf->findMethod("getConstructorArgsForSaveVars"), nullptr);
    std::vector<std::string> seen;
    // The iteration gives HiLeaf's own methods in source order and then the inherited make. Static
    // and protected methods are included, so a caller that wants public ones must filter.
    for (auto it = leaf->getMethods(); it->hasMoreElements();) seen.push_back(it->nextElement()->getName());
    EXPECT_EQ(seen, (std::vector<std::string>{"plain", "peek", "writeContentsForSaveVars", "inner", "make"}));
    run("x = HiLeaf; y = x.plain();");
    EXPECT_EQ(num("y"), 1);
    // The iteration lists inner, but calling it from a script is still refused because it is
    // protected.
    EXPECT_EQ(errorOf("x = HiLeaf; y = x.inner();"), "KALVEX:class:MethodAccess");
}

TEST_F(HostInterfaceTest, ObjectsArraysAndIdentity) {
    run("a = HiLeaf; b = a; c = HiLeaf; v = [HiSide HiSide HiSide]; n = 5;");
    vxArray a = var("a"), b = var("b"), c = var("c"), v = var("v"), n = var("n");
    EXPECT_TRUE(kcos::omIsKCOS(&a));
    EXPECT_FALSE(kcos::omIsKCOS(&n));
    // Null is a permitted argument and counts as not being an object.
    EXPECT_FALSE(kcos::omIsKCOS(nullptr));
    kcos::COSInterfacePtr oa = kcos::omGetArrayElement(&a, 0);
    EXPECT_EQ(oa, kcos::omGetArrayElement(&b, 0));  // the same handle object
    EXPECT_NE(oa, kcos::omGetArrayElement(&c, 0));
    // Indexes start at 0, so index 1 is past the end of this scalar and gives an empty pointer.
    EXPECT_FALSE(kcos::omGetArrayElement(&a, 1));
    EXPECT_EQ(kcos::omGetObjectClass(oa), kcos::COSClass::getClass("HiLeaf"));
    // An empty object pointer gives a null class, so the result of a failed element lookup can be
    // passed straight on.
    EXPECT_EQ(kcos::omGetObjectClass({}), nullptr);

    // The 2x3 array holds elements 0 to 5, each already an object, which is why reading element 5
    // works and writing element 6 below fails. The caller owns the returned array.
    std::unique_ptr<vxArray> m(kcos::omCreateKCOSMatrix(2, 3, "HiSide"));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->dims(), (std::vector<vxSize>{2, 3}));
    EXPECT_STREQ(vxGetClassName(m.get()), "HiSide");
    EXPECT_TRUE(kcos::omGetArrayElement(m.get(), 5));
    EXPECT_EQ(kcos::omCreateKCOSMatrix(1, 1, "HiNoSuchClass"), nullptr);
    EXPECT_TRUE(kcos::omSetArrayElement(m.get(), 4, kcos::omGetArrayElement(&v, 1)));
    // The pointers are the same although HiSide is a value class: setting an element shares the
    // object and makes no copy of it.
    EXPECT_EQ(kcos::omGetArrayElement(m.get(), 4), kcos::omGetArrayElement(&v, 1));
    // HiLeaf derives from HiSide and is still refused, so the element's class must be the array's
    // class itself.
    EXPECT_FALSE(kcos::omSetArrayElement(m.get(), 0, oa));  // another class
    EXPECT_FALSE(kcos::omSetArrayElement(m.get(), 6, kcos::omGetArrayElement(&v, 1)));
    // A 1x1 array wrapping an element of another array: the same object, a readable property.
    std::unique_ptr<vxArray> one(kcos::omCreateKCOSMatrix(1, 1, "HiLeaf"));
    ASSERT_TRUE(kcos::omSetArrayElement(one.get(), 0, oa));
    // Changes the object after it was wrapped. Reading 77 through the other array proves that both
    // refer to one object.
    run("a.A = 77;");
    std::unique_ptr<vxArray> got(kcos::omGetProperty(one.get(), 0, "A"));
    ASSERT_TRUE(got);
    EXPECT_EQ(vxGetScalar(got.get()), 77);
}

TEST_F(HostInterfaceTest, ClassContextOpensPrivateProperties) {
    run("a = HiLeaf;");
    vxArray a = var("a");
    // A property that may not be read gives null here, where a script would raise an error.
    EXPECT_EQ(kcos::omGetProperty(&a, 0, "F"), nullptr);
    {
        // Access is opened for the lifetime of this object, so the braces decide where it ends.
        kcos::COSClassContext inside("HiLeaf");
        std::unique_ptr<vxArray> f(kcos::omGetProperty(&a, 0, "F"));
        ASSERT_TRUE(f);
        EXPECT_EQ(vxGetScalar(f.get()), 6);
    }
    {
        // Being a superclass of HiLeaf does not help: F is private to the class that declares it.
        kcos::COSClassContext other("HiSide");
        EXPECT_EQ(kcos::omGetProperty(&a, 0, "F"), nullptr);
        // A method called meanwhile runs inside its own class.
        auto r = callFunction("HiLeaf.peek", {a}, 1, true);
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(vxGetScalar(&r[0]), 6);
        // The call to peek has returned, so the context of HiSide must be in force again and F
        // closed as before.
        EXPECT_EQ(kcos::omGetProperty(&a, 0, "F"), nullptr);
    }
    // With both scopes ended, access is back to what it was at the start.
    EXPECT_EQ(kcos::omGetProperty(&a, 0, "F"), nullptr);
    // A missing property gives the same null as a forbidden one, so the result alone does not tell
    // the two apart.
    EXPECT_EQ(kcos::omGetProperty(&a, 0, "NoSuchProperty"), nullptr);
}

TEST_F(HostInterfaceTest, EnumerationArrays) {
    run("s = [HiSuit.hearts HiSuit.clubs; HiSuit.spades HiSuit.hearts];");
    vxArray s = var("s");
    kcos::COSClass* cls = kcos::omGetObjectClass(kcos::omGetArrayElement(&s, 0));
    ASSERT_NE(cls, nullptr);
    EXPECT_TRUE(cls->isEnumeration());
    EXPECT_EQ(cls->getEnumerationMemberNames(), (std::vector<std::string>{"clubs", "diamonds", "hearts", "spades"}));
    const char* want[] = {"hearts", "spades", "clubs", "hearts"};  // column-major
    for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(cls->getEnumerationMemberName(&s, k), want[k]);
    std::unique_ptr<vxArray> u(kcos::omGetUnderlyingArray(&s));
    ASSERT_TRUE(u);
    // The underlying numbers are member positions in column order: hearts 3, spades 4, clubs 1,
    // hearts 3.
    EXPECT_TRUE(identical(*u, vxArray::fromDoubles({2, 2}, {3, 4, 1, 3})));
    run("p = HiSide;");
    vxArray p = var("p");
    // An object that is no enumeration has no underlying array, and asking for its member name
    // gives an empty string, not an error.
    EXPECT_EQ(kcos::omGetUnderlyingArray(&p), nullptr);
    EXPECT_EQ(kcos::omGetObjectClass(kcos::omGetArrayElement(&p, 0))->getEnumerationMemberName(&p, 0), "");
}

// A natively defined method: returns its first input with property Tag set to its method name.
class TagMethod : public kcos::COSMethodInfo {
public:
    TagMethod(std::string name, bool isStatic) : name_(std::move(name)), static_(isStatic) {}
    std::string name() const override { return name_; }
    bool isStatic() const override { return static_; }
    // Without a signature there are no declared inputs to check against, so count can be called
    // with two numbers.
    const kcos::COSMethodSignature* signature() const override { return nullptr; }
    // The static form returns the number of inputs it received, which shows that no object is
    // passed along. The other form needs the object as its first input and returns it with Tag
    // changed.
    void invoke(int, vxArray** plhs, int nrhs, const vxArray* const* prhs) override {
        ++calls;
        if (static_) {
            plhs[0] = new vxArray(vxArray::scalar(nrhs));
            return;
        }
        // Copies the array, not a handle object behind it. For a handle class setting Tag
        // therefore changes the caller's object, even when the returned value is dropped.
        vxArray obj = *prhs[0];
        obj = ops::setField(obj, "Tag", vxArray::charRowUtf8(name_));
        plhs[0] = new vxArray(obj);
    }
    static inline int calls = 0;

private:
    std::string name_;
    bool static_;
};

TEST_F(HostInterfaceTest, NativeClassesWithDottedNames) {
    kcos::COSClassDefinition base;
    base.name = "kalvex.test.native.Base";
    base.properties.push_back({"Tag", 0, 0, false, false, false, false,
                               std::make_shared<const vxArray>(vxArray::charRowUtf8("none"))});
    base.properties.push_back({"Hidden", 2, 2, true, false, false, true, nullptr});
    kcos::COSClass* b = kcos::omDefineClass(base);
    ASSERT_NE(b, nullptr);
    // A second definition under a known name changes nothing and returns the class that is already
    // there.
    EXPECT_EQ(kcos::omDefineClass(base), b);  // once only

    kcos::COSClassDefinition def;
    def.name = "kalvex.test.native.Stream";
    def.superclasses = {"kalvex.test.native.Base"};
    // Makes Stream a handle on its own account, since its superclass Base is not one.
    def.handle = true;
    // Reading is open but setting is restricted, so the assignment from the script below must
    // fail.
    def.properties.push_back({"Level", 0, 1, false, false, false, false, nullptr});
    def.methods.push_back(std::make_shared<TagMethod>("Stream", false));  // the constructor
    def.methods.push_back(std::make_shared<TagMethod>("mark", false));
    def.methods.push_back(std::make_shared<TagMethod>("count", true));
    // Runs parallel to methods, so an entry belongs to the method at the same index: the true in
    // the middle seals mark.
    def.sealed = {false, true, false};
    kcos::COSClass* s = kcos::omDefineClass(def);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(kcos::COSClass::getClass("kalvex.test.native.Stream"), s);
    EXPECT_TRUE(s->isHandle());
    EXPECT_FALSE(b->isHandle());
    EXPECT_TRUE(s->isSubclassOf("kalvex.test.native.Base"));
    EXPECT_TRUE(s->findMethod("mark")->isSealed());
    EXPECT_TRUE(s->findMethod("count")->isStatic());

    // The constructor runs first and sets Tag to Stream; mark then replaces it through the handle
    // without an assignment to x. count receives 1 and 2 and no object, so n is 2.
    run("x = kalvex.test.native.Stream(); t0 = x.Tag; x.mark(); t1 = x.Tag; n = kalvex.test.native.Stream.count(1, 2);");
    EXPECT_EQ(text("t0"), "Stream");
    EXPECT_EQ(text("t1"), "mark");  // a handle: the method changed the object itself
    EXPECT_EQ(num("n"), 2);
    EXPECT_EQ(text("class(x)"), "kalvex.test.native.Stream");
    EXPECT_EQ(num("isa(x, 'kalvex.test.native.Base')"), 1);
    EXPECT_EQ(errorOf("x.Level = 2;"), "KALVEX:class:PropertyAccess");
    EXPECT_EQ(errorOf("v = x.Hidden;"), "KALVEX:class:PropertyAccess");

    kcos::COSClassDefinition orphan;
    orphan.name = "kalvex.test.native.Orphan";
    orphan.superclasses = {"kalvex.test.native.NoSuch"};
    // The superclass has to be known before a class that names it. After the failure the class
    // must not be registered either, which the lookup that follows confirms.
    EXPECT_THROW(kcos::omDefineClass(orphan), HostUserError);
    EXPECT_EQ(kcos::COSClass::getClass("kalvex.test.native.Orphan"), nullptr);
}

TEST_F(HostInterfaceTest, DynamicPropertiesAndInstanceData) {
    // g and h refer to one object, so whatever is attached through one must show through the
    // other.
    run("h = HiTop; g = h;");
    vxArray h = var("h");
    kcos::COSInterfacePtr o = kcos::omGetArrayElement(&h, 0);
    EXPECT_TRUE(kcos::omGetDynamicProperties(o).empty());
    vxArray v = vxArray::scalar(9);
    EXPECT_TRUE(kcos::omAddDynamicProperty(o, "Extra", &v, false));
    // A null value is allowed and adds the property without giving it a first value.
    EXPECT_TRUE(kcos::omAddDynamicProperty(o, "Scratch", nullptr, true));
    // The name T is taken by a property that HiTop declares, so the call returns false and leaves
    // the list at two entries.
    EXPECT_FALSE(kcos::omAddDynamicProperty(o, "T", &v, false));  // a class property
    auto dyn = kcos::omGetDynamicProperties(o);
    ASSERT_EQ(dyn.size(), 2u);
    EXPECT_EQ(dyn[0].name, "Extra");
    EXPECT_FALSE(dyn[0].transient);
    EXPECT_EQ(dyn[1].name, "Scratch");
    EXPECT_TRUE(dyn[1].transient);
    EXPECT_EQ(num("g.Extra"), 9);  // the same object through the copy
    run("addprop(g, 'More', 'Transient'); g.More = 4;");
    // The list is fetched anew because dyn was taken before addprop ran. A property added by a
    // script joins the same list, after the two added natively, and its Transient argument sets
    // the same flag.
    EXPECT_EQ(kcos::omGetDynamicProperties(o).size(), 3u);
    EXPECT_TRUE(kcos::omGetDynamicProperties(o)[2].transient);
    EXPECT_EQ(errorOf("addprop(HiSide, 'Z');"), "KALVEX:addprop:NotHandle");

    // An object starts without instance data, so null means that none has been set.
    EXPECT_EQ(kcos::omGetInstanceData(o), nullptr);
    auto data = std::make_shared<int>(17);
    kcos::omSetInstanceData(o, data);
    vxArray g = var("g");
    // The stored pointer carries no type of its own, so the cast must name the type that was put
    // in. Reading 17 through g shows that the data belongs to the object and not to the array that
    // refers to it.
    auto back = std::static_pointer_cast<int>(kcos::omGetInstanceData(kcos::omGetArrayElement(&g, 0)));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, 17);
}

}  // namespace
}  // namespace kalvex::testing
