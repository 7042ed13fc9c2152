// Round trip of random UDD objects: value and handle classes (one with a superclass), a class
// whose author writes its construction and contents, scalars and arrays of every shape, objects
// inside properties and cells. Save, clear, run, compare.
#include "tests/driver/RandomValues.hpp"
#include "tests/objects/ObjectsTestSupport.hpp"

#include <random>

namespace kalvex::testing {
namespace {

// Objects are built through the language in the shared workspace and taken out as arrays, so the
// random data obeys the same type rules as user code. objects() and value() call each other, with
// depth bounding the nesting.
class UddRoundTripTest : public ObjectsTest {
protected:
    static void SetUpTestSuite() {
        ObjectsTest::SetUpTestSuite();
        define("urCustInit", "function obj = urCustInit(obj, varargin)\n"
                             "    if nargin > 1, obj.Name = varargin{1}; end\nend\n");
        define("urCustArgs", "function a = urCustArgs(obj, s)\n    a = {obj.Name};\nend\n");
        // The two branches cover different writer calls: a numeric Val goes through setVal, and
        // anything else is first put in a temporary variable and then assigned as a property.
        define("urCustWrite", "function urCustWrite(obj, s)\n"
                              "    if isnumeric(obj.Val), s.writeMethodCall('setVal', obj.Val);\n"
                              "    else, t = s.writeToTempVar(obj.Val); s.writeProperty('Val', t); end\nend\n");
        define("urCustSet", "function obj = urCustSet(obj, v)\n    obj.Val = v;\nend\n");
        const std::string ser = "'serializableForSaveVars', []";
        run("defineUDDClass('ur.Root', 'Methods', {" + ser + "});"
            "defineUDDClass('ur.Val', 'Superclass', 'ur.Root', 'Handle', false,"
            "  'Properties', {'A', 'any', 0; 'B', 'double', 1; 'C', 'cell', {}});"
            "defineUDDClass('ur.Hnd', 'Properties', {'P', 'any', 0; 'Q', 'string', 'q'}, 'Methods', {" + ser + "});"
            "defineUDDClass('ur.Sub', 'Superclass', 'ur.Hnd', 'Properties', {'R', 'any', 'r'});"
            "defineUDDClass('ur.Cust', 'Constructor', @urCustInit, 'Properties', {'Name', 'string', 'n'; 'Val', 'any', 0},"
            "  'Methods', {" + ser + "; 'getConstructorArgsForSaveVars', @urCustArgs;"
            "              'writeSelfContentsForSaveVars', @urCustWrite; 'setVal', @urCustSet});");
    }

    std::mt19937_64 rng_;
    // The counter keeps growing because objects() calls itself through value() while the outer
    // array is still in the workspace; a reused name would overwrite it.
    int counter_ = 0;

    // The remainder is taken unsigned, before the cast, so the result lies in 0 to n - 1 and
    // cannot be negative; n must be positive.
    int pick(int n) { return static_cast<int>(rng_() % static_cast<std::uint64_t>(n)); }

    // A fresh workspace name for a piece being built.
    std::string scratch() { return "urPiece" + std::to_string(counter_++); }

    // The host reads an absent cell element or struct value as [], and a script can only make
    // []: give the values what the script gives back.
    static vxArray withAbsentAsEmpty(vxArray a) {
        if (a.isNull()) return vxArray::numeric(vxDOUBLE_CLASS, {0, 0});
        // Absent values can sit at any depth, so cells and structs are walked recursively; other
        // classes are returned as they are.
        if (a.classID() == vxCELL_CLASS || a.classID() == vxSTRUCT_CLASS)
            for (auto& e : a.mut().mutElems()) e = withAbsentAsEmpty(e);
        return a;
    }

    // Nested objects are allowed at depth 0 and 1, each adding one level, so an object holds at
    // most two further levels of objects. From depth 2 on, plain random values end the recursion.
    vxArray value(roundtrip::RandomValues& values, int depth) {
        if (depth < 2 && pick(3) == 0) return objects(values, depth + 1);
        if (depth < 2 && pick(5) == 0) {
            vxArray c = vxArray::cell({1, 2});
            c.setCell(0, objects(values, depth + 1));
            c.setCell(1, values.any(2));
            return c;
        }
        return values.any(1);
    }

    // A UDD object array of a random class and shape; its properties set from the language.
    vxArray objects(roundtrip::RandomValues& values, int depth) {
        static const char* const classes[] = {"ur.Val", "ur.Hnd", "ur.Sub", "ur.Cust"};
        const std::string cls = classes[pick(4)];
        const std::string name = scratch();
        // "(1)" is listed twice, so a scalar comes up in two of six picks and each array shape in
        // one.
        static const char* const shapes[] = {"(1)", "(1, 3)", "(3, 1)", "(2, 2)", "(1, 1, 2)", "(1)"};
        run(name + " = " + cls + "; " + name + shapes[pick(6)] + " = " + cls + ";");
        const vxSize n = ws().find(name)->numel();
        for (vxSize k = 1; k <= n; ++k) {
            const std::string element = name + "(" + std::to_string(k) + ")";
            // Elements added by growth share nothing; make each one a new object.
            run(element + " = " + cls + ";");
            // The argument is fully built before urValue is set, which matters because a nested
            // objects() call uses and removes the same name.
            auto set = [&](const char* property, vxArray v) {
                ws().set("urValue", withAbsentAsEmpty(std::move(v)));
                run(element + "." + property + " = urValue;");
            };
            if (cls == "ur.Val") {
                if (pick(2)) set("A", value(values, depth));
                // Each property is set only some of the time, so defaults and random values mix
                // within one array.
                if (pick(2)) set("B", vxArray::scalar(pick(100) - 50.5));
                if (pick(3) == 0) set("C", values.any(2).classID() == vxCELL_CLASS ? values.any(2) : vxArray::cell({1, 0}));
            } else if (cls == "ur.Cust") {
                if (pick(2)) set("Name", vxArray::charRowUtf8("name" + std::to_string(pick(9))));
                if (pick(2)) set("Val", value(values, depth));
            } else {
                if (pick(2)) set("P", value(values, depth));
                if (pick(2)) set("Q", vxArray::charRowUtf8(pick(2) ? "it's" : "x"));
                if (cls == "ur.Sub" && pick(2)) set("R", value(values, depth));
            }
        }
        // The array is copied out before its name is removed. The removal keeps helper variables
        // out of the save, which takes the entire workspace when no names are given.
        vxArray out = *ws().find(name);
        ws().remove(name);
        ws().remove("urValue");
        return out;
    }
};

TEST_F(UddRoundTripTest, RandomUddObjectsComeBackIdentical) {
    std::string scripts;
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // Both generators depend on the seed alone, so a failure can be repeated from the seed in
        // the trace.
        rng_.seed(seed * 7919u);
        roundtrip::RandomValues values(seed);
        ws().clear();
        for (int i = 0; i < 4; ++i) ws().set("v" + std::to_string(i), objects(values, 0));
        WarningCapture quiet;
        // No names are passed, so v0 to v3 are all saved, and the callback decides from each value
        // whether it belongs in the KVD file or in code.
        scripts += roundTrip("uddRandom.k", {}, [](const std::string&, const vxArray& value) {
            return roundtrip::surelyInKvdFile(value, 1000);
        });
    }
    // These fragments prove that the random data reached each class, the constructor argument, the
    // method call, a temporary and a 2-by-2 array; without them the test could pass on simple
    // objects alone.
    for (const char* written : {" = ur.Val;", " = ur.Hnd;", " = ur.Sub;", " = ur.Cust('", ".setVal(", "saveVarsTmp{",
                                "(2, 2) = ur."}) {
        EXPECT_NE(scripts.find(written), std::string::npos) << written;
    }
}

}  // namespace
}  // namespace kalvex::testing
