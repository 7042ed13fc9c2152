// Objects through KVD-files: saved and loaded they keep their class, handle objects shared
// between variables stay shared, enumeration members come back as the members themselves, and
// objects of a class that is no longer defined keep their data (with a warning).
#include "host/classsystem.hpp"
#include "refhost/kvd/KvdFile.hpp"
#include "refhost/services/Warnings.hpp"
#include "tests/classes/ClassTestSupport.hpp"
#include "tests/support/ScriptRoundTrip.hpp"

#include <filesystem>

namespace kalvex::testing {
namespace {

class KvdObjectsTest : public ClassTest {
protected:
    static void SetUpTestSuite() {
        ClassTest::SetUpTestSuite();
        define("KoNode",
               "classdef KoNode < handle\n"
               "    properties\n"
               "        Value = 0\n"
               "        Next\n"
               "    end\n"
               "    methods\n"
               "        function bump(obj)\n"
               "            obj.Value = obj.Value + 1;\n"
               "        end\n"
               "    end\n"
               "end\n");
        define("KoPair",
               "classdef KoPair\n"
               "    properties\n"
               "        A = 1\n"
               "        B = {'x', int8([1 2])}\n"
               "    end\n"
               "    properties (Access = private)\n"
               "        Hidden = 'h'\n"
               "    end\n"
               "end\n");
        define("KoSaved",
               "classdef KoSaved < handle & kalvex.io.savevars.internal.Serializable\n"
               "    properties\n"
               "        Value = 0\n"
               "    end\n"
               "end\n");
        define("KoLevel", "classdef KoLevel\n    enumeration\n        Low, Mid, High\n    end\nend\n");
    }
    void SetUp() override {
        ClassTest::SetUp();
        dir = testsupport::makeScratchFolder("kalvex-classes-kvd");
    }
    void TearDown() override {
        ClassTest::TearDown();
        testsupport::removeScratchFolder(dir);
    }
    // Saves the workspace variables, clears the workspace and loads the file back.
    kvd::VariableList roundTrip(kvd::Version v) {
        std::string path = dir + "/objects.kvd";
        kvd::VariableList vars = ws().entries();
        kvd::writeKvdFile(path, vars, v);
        ws().clear();
        auto got = kvd::readKvdFile(path);
        for (const auto& [n, val] : got.variables) ws().set(n, val);
        return got.variables;
    }
    std::string dir;
};

const char* kSetup =
    "h = KoNode; h.Value = 5; g = h; c = {h, KoNode}; h.Next = KoNode;"
    "p = KoPair; p.A = [1 NaN -0]; q = [KoPair KoPair]; q(2).A = 'two';"
    "e = [KoLevel.High KoLevel.Low]; s.inner = p; addprop(h, 'Note'); h.Note = 'dyn';";

TEST_F(KvdObjectsTest, ObjectsKeepClassValuesAndSharing) {
    for (kvd::Version v : {kvd::Version::V6, kvd::Version::V7, kvd::Version::V7_3}) {
        SCOPED_TRACE(kvd::versionOption(v));
        run(kSetup);
        const auto before = ws().entries();
        auto after = roundTrip(v);
        ASSERT_EQ(after.size(), before.size());
        for (std::size_t k = 0; k < before.size(); ++k) {
            EXPECT_EQ(after[k].first, before[k].first);
            EXPECT_TRUE(identical(after[k].second, before[k].second)) << before[k].first << ": " << describe(after[k].second);
        }
        // Linked to their class: methods run, access rules hold.
        vxArray h = var("h");
        ASSERT_NE(h.data().objects()[0]->cls, nullptr);
        EXPECT_EQ(h.data().objects()[0]->cls.get(), kcos::COSClass::getClass("KoNode"));
        EXPECT_NE(var("q").data().objects()[1]->cls, nullptr);
        EXPECT_NE(var("s").fieldAt(0, 0).data().objects()[0]->cls, nullptr);
        EXPECT_EQ(kcos::omGetObjectClass(kcos::omGetArrayElement(&h, 0)), kcos::COSClass::getClass("KoNode"));
        run("h.bump();");
        EXPECT_EQ(num("g.Value"), 6);      // still the same object
        EXPECT_EQ(num("c{1}.Value"), 6);
        EXPECT_EQ(num("c{2}.Value"), 0);   // another one
        EXPECT_EQ(num("isa(h.Next, 'handle')"), 1);
        EXPECT_EQ(errorOf("v = p.Hidden;"), "KALVEX:class:PropertyAccess");
        EXPECT_EQ(text("q(2).A"), "two");
        // Enumeration members are the members again.
        EXPECT_EQ(num("isequal(e(1), KoLevel.High)"), 1);
        vxArray e = var("e");
        vxArray high = interp::evaluateExpression("KoLevel.High", ws());
        EXPECT_EQ(e.data().objects()[0], high.data().objects()[0]);
        EXPECT_EQ(num("isa(s.inner, 'KoPair')"), 1);
        // A run-time property is one again after loading.
        auto dyn = kcos::omGetDynamicProperties(kcos::omGetArrayElement(&h, 0));
        ASSERT_EQ(dyn.size(), 1u);
        EXPECT_EQ(dyn[0].name, "Note");
        EXPECT_EQ(text("g.Note"), "dyn");
        ws().clear();
    }
}

TEST_F(KvdObjectsTest, AnUnknownClassKeepsItsDataWithOneWarning) {
    auto obj = std::make_shared<ObjectInstance>();
    obj->className = "KoGoneClass";
    obj->properties.emplace_back("Data", vxArray::scalar(3));
    vxArray a = vxArray::objectArray("KoGoneClass", {1, 2});
    a.mut().mutObjects()[0] = obj;
    a.mut().mutObjects()[1] = std::make_shared<ObjectInstance>(*obj);
    ws().set("a", a);
    ws().set("b", a);
    WarningCapture cap;
    roundTrip(kvd::Version::V7);
    vxArray got = var("a");
    EXPECT_TRUE(identical(got, a));
    EXPECT_EQ(got.data().objects()[0]->cls, nullptr);
    EXPECT_EQ(num("a(2).Data"), 3);
    int unknown = 0;
    for (const auto& w : cap.warnings()) {
        if (w.identifier != "KALVEX:load:UnknownClass") continue;
        ++unknown;
        EXPECT_NE(w.text.find("KoGoneClass"), std::string::npos) << w.text;
    }
    EXPECT_EQ(unknown, 1);
}

// The library writes objects as code only for classes that derive from Serializable (and
// enumerations), so objects of KoNode and KoPair, and what holds them, go to its KVD-file;
// running the script it wrote must bring every value back bit for bit.
TEST_F(KvdObjectsTest, ScriptRoundTripThroughTheLibrary) {
    testsupport::startHostAndLibrary();
    ASSERT_TRUE(Runtime::instance().findFunction("kalvex.io.saveVariablesToScript"))
        << "the library did not register its function";
    run(kSetup);
    run("n = 4;");
    WarningCapture quiet;
    testsupport::expectRoundTrip(ws(), dir + "/saved.k", testsupport::inKvdFile({"h", "g", "c", "p", "q", "s"}));
    run("h.bump();");
    EXPECT_EQ(num("g.Value + c{1}.Value"), 12);
}

// A deleted handle is still deleted after a KVD-file and after the library's script (which
// cannot create one as code and so keeps it in its KVD-file), and still shared with the other
// references to it; a valid object beside it stays valid.
TEST_F(KvdObjectsTest, DeletedHandlesStayDeleted) {
    testsupport::startHostAndLibrary();  // KoSaved derives from the library's Serializable
    const char* setup =
        "d = KoNode; d.Value = 3; delete(d); w = {KoNode, d};"
        "k = KoSaved; k.Value = 2; k.delete(); m = {KoSaved, k}; live = KoSaved; live.Value = 5;";
    auto expectDeleted = [&] {
        EXPECT_EQ(num("isvalid(d)"), 0);
        EXPECT_EQ(num("isvalid(w{2}) + isvalid(k) + isvalid(m{2})"), 0);
        EXPECT_EQ(num("isvalid(w{1}) + isvalid(m{1}) + isvalid(live)"), 3);
        EXPECT_EQ(num("w{2} == d"), 1) << "the deleted object is shared as it was";
        EXPECT_EQ(errorOf("v = m{2}.Value;"), "KALVEX:class:InvalidHandle");
    };
    run(setup);
    roundTrip(kvd::Version::V7);
    expectDeleted();

    ws().clear();
    run(setup);
    WarningCapture quiet;
    testsupport::expectRoundTrip(ws(), dir + "/deleted.k", testsupport::inKvdFile({"d", "w", "k", "m"}));
    expectDeleted();
    EXPECT_EQ(num("live.Value"), 5);
    const std::string script = testsupport::readFile(dir + "/deleted.k");
    EXPECT_NE(script.find("k = saveVarsKvd.k;"), std::string::npos) << script;
    EXPECT_NE(script.find("live = KoSaved;"), std::string::npos) << "a valid object is still code";
}

}  // namespace
}  // namespace kalvex::testing
