// The reference host's UDD object system: classes defined with defineUDDClass, objects and
// their properties from the language, the host interface the library uses (classes, property
// order, methods, instance properties, reads through the internal client, conversion), arrays
// that grow, and KVD-files that keep shared handles shared.
#include "host/udd.hpp"
#include "host/vxarray.hpp"
#include "refhost/classes/Registration.hpp"
#include "refhost/core/SearchPath.hpp"
#include "refhost/udd/Registration.hpp"
#include "tests/interp/Support.hpp"

#include <memory>

namespace kalvex::testing {
namespace {

// The tu classes are registered once for the whole suite and shared by the tests, so a test that
// redefined one would change what later tests see. tu.Plant carries one property or method for
// each behaviour under test (redeclared, unreadable, failing, unserialized), tu.Base supplies what
// is inherited, and tu.Point is the value class set against the handle classes.
class UddSystemTest : public InterpTest {
protected:
    // The order matters: the host comes first, then the function files and the search folder,
    // because defineUDDClass is given handles to uddPlantInit, uddDescribe and uddFailingRead.
    // tu.Base must be defined before tu.Plant, since naming an unknown superclass is an error.
    static void SetUpTestSuite() {
        initializeHost();
        // Static so that the folder object outlives this function: the tests still call the
        // functions written into it and save their files there.
        static TempFolder folder;
        dir() = folder.path();
        // The constructor receives an object that already exists and returns it. nargin counts
        // that object too, so tu.Plant(2) arrives with nargin 2 and varargin{1} equal to 2, while
        // a bare tu.Plant arrives with nargin 1 and raises pkg:noGain.
        folder.write("uddPlantInit.k",
                     "function obj = uddPlantInit(obj, varargin)\n"
                     "    if nargin < 2, error('pkg:noGain', 'A plant needs a gain.'); end\n"
                     "    obj.Gain = varargin{1};\n"
                     "end\n");
        folder.write("uddFailingRead.k", "function v = uddFailingRead(obj)\n    error('pkg:read', 'the sensor is off');\nend\n");
        folder.write("UtDay.k", "classdef UtDay\n    enumeration\n        Mon, Tue\n    end\nend\n");
        folder.write("uddDescribe.k", "function t = uddDescribe(obj, prefix)\n    t = [prefix class(obj)];\nend\n");
        addSearchFolder(dir());
        // The cells passed to struct run in parallel, one entry per property, so a new property
        // needs an entry in each of them. An entry of [] leaves that attribute at its default, as
        // with PublicGet, where only Hidden is switched off. A method given [] instead of a
        // function is declared but not defined. tu.Plant declares B again as int32 with default 7,
        // over the double B of tu.Base.
        run("defineUDDClass('tu.Base', 'Properties', struct('Name', {'A', 'B', 'C'}, 'Type', {'double', 'double', 'any'}),"
            "  'Methods', {'serializableForSaveVars', []; 'describe', @uddDescribe});"
            "defineUDDClass('tu.Plant', 'Superclass', 'tu.Base', 'Constructor', @uddPlantInit,"
            "  'Properties', struct('Name', {'B', 'Gain', 'Table', 'Hidden', 'Sensor', 'Skip'},"
            "                       'Type', {'int32', 'double', 'cell', 'any', 'double', 'any'},"
            "                       'Default', {int32(7), 1, {}, 0, 0, 'x'},"
            "                       'PublicGet', {[], [], [], false, [], []},"
            "                       'GetFunction', {[], [], [], [], @uddFailingRead, []},"
            "                       'Serialize', {[], [], [], [], [], false}),"
            "  'Methods', {'getConstructorArgsForSaveVars', @(o, s) {o.Gain}; 'later', []});"
            "defineUDDClass('tu.Point', 'Handle', false, 'Properties', {'X', 'double', 0; 'Name', 'string', 'p'});");
    }
    // Holds the folder path for the tests; SetUpTestSuite fills it before the first one runs.
    static std::string& dir() {
        static std::string d;
        return d;
    }
    // Gets the class by creating an instance and asking its first element. tu.Plant needs an
    // argument because its constructor fails without one; other names are evaluated bare, so they
    // must be constructible without arguments. The instance is gone when this returns, so callers
    // rely on the class outliving its objects.
    static udd::UDClass* cls(const std::string& name) {
        vxArray obj = interp::evaluateExpression(name == "tu.Plant" ? "tu.Plant(1)" : name, ws());
        udd::UDInterfacePtr p = udd::udiGetArrayElement(&obj, 0);
        return p ? p->getDatabaseClass() : nullptr;
    }
    // Lists property names in the order the class hands them out. When declarers is given, it is
    // appended to in step, so both vectors share an index; a property without a declaring class
    // adds an empty string.
    static std::vector<std::string> propertyOrder(const udd::UDClass* c, std::vector<std::string>* declarers = nullptr) {
        std::vector<std::string> out;
        for (const udd::UDPropInfo* p = c->getFirstProperty(); p; p = c->getNextProperty(p)) {
            out.push_back(udd::udpiGetName(p));
            if (declarers) declarers->push_back(p->getDeclaringClass() ? p->getDeclaringClass()->getName() : "");
        }
        return out;
    }
};

TEST_F(UddSystemTest, ObjectsFromTheLanguage) {
    run("u = tu.Plant(2); g = u.Gain; b = u.B; c = class(u); u.Gain = 5; v = u; v.A = 3; t = tu.Plant.describe(u, 'is ');"
        "p = tu.Point; q = p; q.X = 4;");
    EXPECT_TRUE(identical(var("g"), vxArray::scalar(2)));
    EXPECT_EQ(var("b").className(), "int32");
    EXPECT_TRUE(identical(var("c"), vxArray::charRowUtf8("tu.Plant")));
    EXPECT_EQ(var("u").classID(), vxOPAQUE_CLASS);
    EXPECT_TRUE(identical(interp::evaluateExpression("u.A", ws()), vxArray::scalar(3)));  // a handle: v is u
    EXPECT_TRUE(identical(var("t"), vxArray::charRowUtf8("is tu.Plant")));  // an inherited method by class name
    EXPECT_TRUE(identical(interp::evaluateExpression("[isa(u, 'tu.Base') isa(u, 'tu.Plant') isa(u, 'tu.Point')]", ws()),
                          [] {
                              // The expected row is true, true, false: the first two elements are
                              // set and the third keeps the false it starts with.
                              vxArray r = vxArray::logical({1, 3});
                              r.mutableElements<std::uint8_t>()[0] = r.mutableElements<std::uint8_t>()[1] = 1;
                              return r;
                          }()));
    // The same method called on the object: u becomes the first argument and 'obj ' the prefix.
    run("t2 = u.describe('obj ');");
    EXPECT_TRUE(identical(var("t2"), vxArray::charRowUtf8("obj tu.Plant")));
    // Without a semicolon the object is displayed, and a property that cannot be read publicly
    // must not show up there.
    run("u");
    EXPECT_NE(output.find("Gain"), std::string::npos) << output;
    EXPECT_EQ(output.find("Hidden"), std::string::npos) << output;
    EXPECT_TRUE(identical(interp::evaluateExpression("p.X", ws()), vxArray::scalar(0)));  // a value class copies
    // Each snippet must fail with exactly this identifier. An error raised by a constructor or a
    // get function keeps its own identifier (pkg:noGain, pkg:read) and is not wrapped in a host
    // one.
    struct Case {
        const char* code;
        const char* id;
    } cases[] = {
        {"x = tu.Plant;", "pkg:noGain"},  // the constructor fails without arguments
        {"x = tu.Point(1);", "KALVEX:udd:TooManyInputs"},
        {"u = tu.Plant(1); x = u.Hidden;", "KALVEX:udd:PropertyAccess"},
        {"u = tu.Plant(1); x = u.Sensor;", "pkg:read"},
        {"x = tu.Plant.later(1);", "KALVEX:udd:UndefinedMethod"},
        {"defineUDDClass('tu.Orphan', 'Superclass', 'tu.Nope');", "KALVEX:udd:UnknownSuperclass"},
        {"defineUDDClass('tu.BadType', 'Properties', {'X', 'complexthing'});", "KALVEX:defineUDDClass:UnknownType"},
        {"defineUDDClass('tu.Bad', 'Colour', 1);", "KALVEX:defineUDDClass:InvalidOption"},
        {"defineUDDClass('9bad');", "KALVEX:udd:ClassName"},
    };
    for (const auto& c : cases) EXPECT_EQ(errorOf(c.code), c.id) << c.code;
}

TEST_F(UddSystemTest, ClassesPropertyOrderAndMethodsThroughTheHostInterface) {
    udd::UDClass* plant = cls("tu.Plant");
    ASSERT_NE(plant, nullptr);
    EXPECT_EQ(plant->getName(), "tu.Plant");
    ASSERT_NE(plant->getSuperClass(), nullptr);
    EXPECT_EQ(plant->getSuperClass()->getName(), "tu.Base");
    EXPECT_EQ(plant->getSuperClass()->getSuperClass(), nullptr);
    EXPECT_TRUE(plant->isHandle());
    EXPECT_FALSE(cls("tu.Point")->isHandle());
    // A redeclared property stays at its superclass's place: the superclass's properties are
    // split around it.
    std::vector<std::string> declarers;
    EXPECT_EQ(propertyOrder(plant, &declarers),
              (std::vector<std::string>{"A", "B", "C", "Gain", "Table", "Hidden", "Sensor", "Skip"}));
    // B sits in the second slot, between A and C of tu.Base, yet its declarer is tu.Plant.
    EXPECT_EQ(declarers, (std::vector<std::string>{"tu.Base", "tu.Plant", "tu.Base", "tu.Plant", "tu.Plant", "tu.Plant",
                                                   "tu.Plant", "tu.Plant"}));
    // Own methods with their defined flag; inherited ones only through getAnyMethod.
    ASSERT_NE(plant->findOwnMethod("getConstructorArgsForSaveVars"), nullptr);
    EXPECT_TRUE(plant->findOwnMethod("getConstructorArgsForSaveVars")->isDefined());
    EXPECT_FALSE(plant->findOwnMethod("later")->isDefined());
    EXPECT_EQ(plant->findOwnMethod("later")->getAccess(), 0);
    // findOwnMethod does not look at the superclass, where this method is declared.
    EXPECT_EQ(plant->findOwnMethod("serializableForSaveVars"), nullptr);
    ASSERT_NE(plant->getAnyMethod("serializableForSaveVars"), nullptr);
    EXPECT_FALSE(plant->getAnyMethod("serializableForSaveVars")->isDefined());
    EXPECT_EQ(plant->getAnyMethod("nothing"), nullptr);
    // The attributes of the properties.
    for (const udd::UDPropInfo* p = plant->getFirstProperty(); p; p = plant->getNextProperty(p)) {
        std::string n = udd::udpiGetName(p);
        EXPECT_EQ(p->isPublicGet(), n != "Hidden") << n;
        EXPECT_TRUE(p->isPublicSet()) << n;
        EXPECT_EQ(p->isSerialized(), n != "Skip") << n;
        EXPECT_FALSE(p->isExcluded()) << n;
    }
}

TEST_F(UddSystemTest, ReadsThroughTheInternalClientAndConversionByDataType) {
    run("u = tu.Plant(2.5); u.Table = {1, 'a'};");
    vxArray u = var("u");
    udd::UDInterfacePtr obj = udd::udiGetArrayElement(&u, 0);
    ASSERT_TRUE(obj);
    // An index past the end gives null rather than an error.
    EXPECT_EQ(udd::udiGetArrayElement(&u, 1), nullptr);
    EXPECT_EQ(obj, udd::udiGetArrayElement(&u, 0));  // one identity per object
    udd::UDClass* plant = udd::udiGetDatabaseClass(obj);
    struct Case {
        const char* property;
        bool fails;
        const char* cls;
    } cases[] = {{"Gain", false, "double"}, {"B", false, "int32"}, {"Table", false, "cell"}, {"Sensor", true, ""}};
    for (const auto& c : cases) {
        // The walk stops at null when no name matches, so a misspelt property fails the assertion
        // below instead of being dereferenced.
        const udd::UDPropInfo* p = plant->getFirstProperty();
        while (p && udd::udpiGetName(p) != c.property) p = plant->getNextProperty(p);
        ASSERT_NE(p, nullptr) << c.property;
        udd::UDErrorStatus st;
        // A failing get function is reported through the status with a null value, not by an
        // exception, so the status has to be checked before the value is used.
        udd::UDValue* v = obj->getE(p, st);
        EXPECT_EQ(udd::udErrorStatusIsError(st), c.fails) << c.property;
        if (c.fails) {
            EXPECT_EQ(v, nullptr);
            EXPECT_NE(udd::udErrorStatusGetLastMessage(st).find("the sensor is off"), std::string::npos)
                << udd::udErrorStatusGetLastMessage(st);
        } else {
            // The conversion result belongs to the caller, hence the unique_ptr; it is separate
            // from v, which is released on its own below.
            std::unique_ptr<vxArray> h(udd::uddtConvertToKalvex(v, p->getDataType(obj.get())));
            ASSERT_TRUE(h) << c.property;
            EXPECT_EQ(h->className(), c.cls) << c.property;
        }
        udd::UDInterface::release(v);
    }
    // A value is converted to the type asked for; a value that does not fit gives none.
    const udd::UDPropInfo* gain = plant->getFirstProperty();
    while (udd::udpiGetName(gain) != "Gain") gain = plant->getNextProperty(gain);
    udd::UDErrorStatus st;
    // This one value is converted twice, to int32 and to cell, so it may be released only after
    // both.
    udd::UDValue* v = obj->getE(gain, st);
    std::unique_ptr<vxArray> asInt(udd::uddtConvertToKalvex(v, udd::UDTypeRepository::getType("int32")));
    ASSERT_TRUE(asInt);
    EXPECT_TRUE(identical(*asInt, [] {
        vxArray r = vxArray::numeric(vxINT32_CLASS, {1, 1});
        r.mutableElements<std::int32_t>()[0] = 3;  // 2.5 rounds away from zero
        return r;
    }()));
    EXPECT_EQ(udd::uddtConvertToKalvex(v, udd::UDTypeRepository::getType("cell")), nullptr);
    udd::UDInterface::release(v);
    EXPECT_EQ(udd::UDTypeRepository::getType("nonsense"), nullptr);
    // "handle" passes the object itself.
    std::unique_ptr<vxArray> self(udd::uddtConvertToKalvex(obj, udd::UDTypeRepository::getType("handle")));
    ASSERT_TRUE(self);
    EXPECT_EQ(self->classID(), vxOPAQUE_CLASS);
    // The wrapping array leads back to the same object, not to a copy.
    EXPECT_EQ(udd::udiGetArrayElement(self.get(), 0), obj);
}

TEST_F(UddSystemTest, InstancePropertiesBelongToOneObject) {
    run("u = tu.Plant(1); w = tu.Plant(1); addUDDInstanceProperty(u, 'Note', 'string', 'hello'); n = u.Note;");
    EXPECT_TRUE(identical(var("n"), vxArray::charRowUtf8("hello")));
    // Three refusals: w has the same class as u but not its instance property, a second Note on u
    // is a duplicate, and Gain is already taken by the class.
    EXPECT_NE(errorOf("x = w.Note;"), "");
    EXPECT_NE(errorOf("addUDDInstanceProperty(u, 'Note');"), "");
    EXPECT_NE(errorOf("addUDDInstanceProperty(u, 'Gain');"), "");
    vxArray u = var("u"), w = var("w");
    // The iterator gives instance properties only: Note appears, while Gain and the other class
    // properties do not.
    udd::UDBreadthOnlyIterator it(udd::udiGetArrayElement(&u, 0));
    ASSERT_TRUE(it.hasMoreElements());
    const udd::UDPropInfo* p = it.nextElement();
    EXPECT_EQ(udd::udpiGetName(p), "Note");
    // A null declaring class is what tells an instance property from one of the class.
    EXPECT_EQ(p->getDeclaringClass(), nullptr);
    EXPECT_EQ(p->getDataType(nullptr)->getName(), "string");
    EXPECT_FALSE(it.hasMoreElements());
    EXPECT_FALSE(udd::UDBreadthOnlyIterator(udd::udiGetArrayElement(&w, 0)).hasMoreElements());
}

TEST_F(UddSystemTest, ArraysGrowByIndexedAssignment) {
    // Assigning u(4) while u has two elements leaves a gap at 3, which gives the size 1 by 4.
    run("u = tu.Point; u(2) = tu.Point; u(4) = tu.Point; u(4).X = 9; s = size(u); x = u(3).X; y = u(4).X;");
    EXPECT_TRUE(identical(var("s"), row({1, 4})));
    EXPECT_TRUE(identical(var("x"), vxArray::scalar(0)));  // filled with a default object
    EXPECT_TRUE(identical(var("y"), vxArray::scalar(9)));
    EXPECT_EQ(var("u").classID(), vxOPAQUE_CLASS);
    run("h = tu.Plant(1); h(3) = tu.Plant(2); g = h(2).Gain;");
    // uddPlantInit would have raised an error here, since filling the gap supplies no gain.
    EXPECT_TRUE(identical(var("g"), vxArray::scalar(1)));  // the default, no constructor run
    // h(1) was also built with gain 1, so the value alone would not show that the filled element
    // is an object of its own; the pointers do.
    EXPECT_NE(var("h").data().objects()[0], var("h").data().objects()[1]);
    EXPECT_NE(errorOf("u(5) = tu.Plant(1);"), "");  // another class
}

TEST_F(UddSystemTest, KvdFilesKeepSharedHandlesShared) {
    std::string file = dir() + "/objects.kvd";
    // One object h is reachable from a(1), a(3) and c{1}, with a different plant between them.
    // Both variables go into a single save, which is what lets the sharing reach across them.
    run("h = tu.Plant(3); h.Table = {1, 'two'}; a = [h tu.Plant(4) h]; c = {h, tu.Point};"
        "addUDDInstanceProperty(h, 'Extra', 'any', 5);"
        "save('" + file + "', 'a', 'c');");
    vxArray a0 = var("a"), c0 = var("c");
    run("clear a c h; s = load('" + file + "'); a = s.a; c = s.c; a(1).Gain = 8; g = a(3).Gain; k = c{1}.Gain; e = a(1).Extra;");
    // Gain was saved as 3, so reading 8 through a(3) is possible only if the write to a(1) reached
    // the same object.
    EXPECT_TRUE(identical(var("g"), vxArray::scalar(8)));  // a(1) and a(3) are one object again
    EXPECT_TRUE(identical(var("k"), vxArray::scalar(8)));  // and the one in c, saved with it
    EXPECT_TRUE(identical(var("e"), vxArray::scalar(5)));
    vxArray a = var("a");
    udd::UDInterfacePtr first = udd::udiGetArrayElement(&a, 0);
    EXPECT_EQ(first, udd::udiGetArrayElement(&a, 2));
    EXPECT_NE(first, udd::udiGetArrayElement(&a, 1));
    ASSERT_NE(first->getDatabaseClass(), nullptr);
    EXPECT_EQ(first->getDatabaseClass()->getName(), "tu.Plant");
    // The instance property comes back as one.
    udd::UDBreadthOnlyIterator it(first);
    ASSERT_TRUE(it.hasMoreElements());
    EXPECT_EQ(udd::udpiGetName(it.nextElement()), "Extra");
    // What UDD objects hold is linked to its classes like any loaded value: an enumeration
    // member in a property is the member itself again.
    run("m = tu.Plant(1); m.C = UtDay.Tue; save('" + file + "', 'm'); clear m; t = load('" + file + "');"
        "same = t.m.C == UtDay.Tue;");
    EXPECT_TRUE(identical(var("same"), vxArray::logicalScalar(true)));
    // The file held only m after the previous step, so a and c are written again, now with Gain 8.
    // The copies taken next match that state, and loading into s2 leaves a and c in the workspace
    // untouched.
    run("save('" + file + "', 'a', 'c');");
    a0 = var("a");
    c0 = var("c");
    // Bit for bit: a fresh load compares identical to what was saved.
    run("s2 = load('" + file + "');");
    EXPECT_TRUE(identical(interp::evaluateExpression("s2.c", ws()), c0));
    EXPECT_TRUE(identical(interp::evaluateExpression("s2.a", ws()), a0));
}

// The UDD system extends the class system's object-model slots, so each refuses to start in the
// other order rather than lose UDD objects' rules without a word.
TEST_F(UddSystemTest, StartsOnlyAfterTheClassSystem) {
    Runtime& rt = Runtime::instance();
    const ObjectModelHooks started = rt.objectModel;
    rt.objectModel = ObjectModelHooks{};
    EXPECT_THROW(udd_system::registerUddSystem(rt), HostInternalError) << "the class system's slots are not there";
    rt.objectModel = started;
    EXPECT_THROW(registerClasses(rt), HostInternalError) << "its slots are extended already";
    rt.objectModel = started;
    EXPECT_EQ(errorOf("p = tu.Plant(1); v = p.Hidden;"), "KALVEX:udd:PropertyAccess") << "the UDD rules still hold";
}

TEST_F(UddSystemTest, TheCustomAttributesClass) {
    run("defineUDDClass('tu.Custom', 'Superclass', 'Vantorel.CustomQGXInfo', 'Properties', {'Level', 'double', 1});"
        "x = tu.Custom; x.CustomAttributes = struct('tag', 'a');");
    // tu.Custom has no constructor function, so cls can create it from the bare name.
    udd::UDClass* c = cls("tu.Custom");
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->getSuperClass(), nullptr);
    EXPECT_EQ(c->getSuperClass()->getName(), "Vantorel.CustomQGXInfo");
    std::vector<std::string> declarers;
    // The inherited property comes before the class's own, as with tu.Base and tu.Plant.
    EXPECT_EQ(propertyOrder(c, &declarers), (std::vector<std::string>{"CustomAttributes", "Level"}));
    EXPECT_EQ(declarers[0], "Vantorel.CustomQGXInfo");
    EXPECT_EQ(interp::evaluateExpression("x.CustomAttributes", ws()).classID(), vxSTRUCT_CLASS);
}

}  // namespace
}  // namespace kalvex::testing
