// Round trip of random objects: value and handle classes derived from Serializable (one with a
// superclass level), a class that is not Serializable, enumerations; scalars and arrays of
// every shape, objects inside properties, cells and structs. Save, clear, run, compare.
#include "RandomValues.hpp"

#include "driver/ModuleEntry.hpp"
#include "host/messages.hpp"
#include "refhost/classes/Classes.hpp"
#include "refhost/core/Runtime.hpp"
#include "refhost/core/SearchPath.hpp"
#include "refhost/services/Warnings.hpp"
#include "refhost/startup/HostStartup.hpp"
#include "tests/support/ScratchFolder.hpp"
#include "tests/support/ScriptRoundTrip.hpp"
#include "tests/support/TextFiles.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using kalvex::Runtime;

namespace {

// Each row pairs a class name with the full text of its class file. SetUpTestSuite writes the text
// to a file of that name, so the first column must match the name after classdef. RtCust takes two
// routes for val: a number goes through setVal, anything else through a temporary variable and a
// property write. RandomObjectsComeBackIdentical looks for traces of these forms in the scripts,
// so a change of names or methods here must be carried over there.
const char* const kClasses[][2] = {
    {"RtVal", "classdef RtVal < kalvex.io.savevars.internal.Serializable\n"
              "    properties\n        a\n        b = 1\n    end\nend\n"},
    {"RtSub", "classdef RtSub < RtVal\n    properties\n        c = 'c'\n    end\nend\n"},
    {"RtHnd", "classdef RtHnd < handle & kalvex.io.savevars.internal.Serializable\n"
              "    properties\n        p\n        q = {}\n    end\nend\n"},
    {"RtPlain", "classdef RtPlain\n    properties\n        v\n    end\nend\n"},
    {"RtEnum", "classdef RtEnum\n    enumeration\n        one, two, three\n    end\nend\n"},
    // Customised: made from a constructor argument, its level written through the stream.
    {"RtCust", "classdef RtCust < handle & kalvex.io.savevars.internal.Serializable\n"
               "    properties\n        name = 'n'\n        val\n    end\n"
               "    methods\n        function obj = RtCust(n)\n            if nargin > 0, obj.name = n; end\n        end\n"
               "        function setVal(obj, v)\n            obj.val = v;\n        end\n    end\n"
               "    methods (Static)\n"
               "        function a = getConstructorArgsForSaveVars(obj, s)\n            a = {obj.name};\n        end\n"
               "        function writeSelfContentsForSaveVars(obj, s)\n"
               "            if isnumeric(obj.val), s.writeMethodCall('setVal', obj.val);\n"
               "            else, t = s.writeToTempVar(obj.val); s.writeProperty('val', t); end\n"
               "        end\n    end\nend\n"},
};

// The host reads an absent cell element or struct value as [], and a script can only make []:
// compare with absent elements taken as 0x0 double, inside objects too.
vxArray withAbsentAsEmpty(const vxArray& a) {
    if (a.isNull()) return vxArray::numeric(vxDOUBLE_CLASS, {0, 0});
    vxArray copy = a;
    if (a.classID() == vxCELL_CLASS || a.classID() == vxSTRUCT_CLASS) {
        for (auto& e : copy.mut().mutElems()) e = withAbsentAsEmpty(e);
    } else if (a.classID() == vxOBJECT_CLASS) {
        // Instances are held by shared pointer, so each is cloned before its properties are
        // rewritten; otherwise the change could reach the value being compared. The recursion has
        // no check for cycles and relies on objects that never contain themselves.
        for (auto& o : copy.mut().mutObjects()) {
            if (!o) continue;
            o = std::make_shared<kalvex::ObjectInstance>(*o);
            for (auto& [name, value] : o->properties) value = withAbsentAsEmpty(value);
        }
    }
    return copy;
}

// Where two values first differ, for the failure message.
std::string firstDifference(const vxArray& a, const vxArray& b, const std::string& path) {
    // An empty result means no difference, which lets the loops below move on to the next element.
    if (kalvex::identical(a, b)) return "";
    // Class or size differs: the path alone is reported. Past this line both arrays have the same
    // class and dimensions.
    if (a.isNull() || b.isNull() || a.classID() != b.classID() || a.dims() != b.dims()) return path;
    if (a.classID() == vxCELL_CLASS || a.classID() == vxSTRUCT_CLASS) {
        // Positions in the path count from zero. If o2 is a cell whose first element is a 1x2
        // RtVal array, and property a of the second object differs, the path reads o2{0}(1).a.
        for (std::size_t k = 0; k < a.data().elems().size(); ++k) {
            std::string d = firstDifference(a.data().elems()[k], b.data().elems()[k], path + "{" + std::to_string(k) + "}");
            if (!d.empty()) return d;
        }
    }
    if (a.classID() == vxOBJECT_CLASS) {
        for (std::size_t k = 0; k < a.data().objects().size(); ++k) {
            const auto& p = a.data().objects()[k];
            const auto& q = b.data().objects()[k];
            // Properties are paired by position, so a missing instance or another property count
            // ends the search at this object.
            if (!p || !q || p->properties.size() != q->properties.size())
                return path + "(" + std::to_string(k) + ")";
            for (std::size_t j = 0; j < p->properties.size(); ++j) {
                std::string d = firstDifference(p->properties[j].second, q->properties[j].second,
                                                path + "(" + std::to_string(k) + ")." + p->properties[j].first);
                if (!d.empty()) return d;
            }
        }
    }
    // Reached by values without parts, such as numbers, and by containers that differ although
    // none of their parts do.
    return path + " " + kalvex::describe(a) + " / " + kalvex::describe(b);
}

// Objects of the classes above with random contents; handles are always new, so no value
// refers back to itself.
class RandomObjects {
public:
    // The two generators start from different numbers: seed 1 gives rng_ 2654435762 and values_ 1.
    // Both depend on the seed alone, so the seed in a failure message is enough to build the same
    // objects again.
    explicit RandomObjects(std::uint64_t seed) : rng_(seed * 2654435761u + 1), values_(seed) {}

    // Below depth 2 the draw is 0 to 9, where 6 to 8 make a cell or struct that recurses one level
    // deeper. From depth 2 on it is 0 to 5, which has no containers, so the recursion ends.
    // RtCust, drawn as 9, is therefore also left out there.
    vxArray any(int depth = 0) {
        switch (pick(depth < 2 ? 10 : 6)) {
        case 9: return objects("RtCust");
        case 0: return objects("RtVal");
        case 1: return objects("RtSub");
        case 2: return objects("RtHnd");
        case 3: return enumeration();
        // Five draws in six give RtVal; only a zero gives RtPlain, the class that is not
        // Serializable.
        case 4: return pick(6) ? objects("RtVal") : objects("RtPlain");
        case 5: return values_.any(2);
        case 6: case 7: {
            vxArray c = vxArray::cell({1, static_cast<vxSize>(1 + pick(3))});
            for (vxSize k = 0; k < c.numel(); ++k) c.setCell(k, any(depth + 1));
            return c;
        }
        default: {
            vxArray s = vxArray::structArray({1, 1}, {"o", "n"});
            s.setFieldAt(0, 0, any(depth + 1));
            s.setFieldAt(0, 1, values_.any(2));
            return s;
        }
        }
    }

private:
    std::mt19937_64 rng_;
    roundtrip::RandomValues values_;
    // Counts the property values under construction inside one another. It is separate from the
    // depth argument of any(), which does not see nesting through properties.
    int depth_ = 0;

    // Gives 0 to n-1, so n must be positive. Used as a condition, pick(3) is true two times in
    // three.
    int pick(int n) { return static_cast<int>(rng_() % static_cast<std::uint64_t>(n)); }

    // Draws 4 to 7 fall to the default, so half of the arrays are scalar. No shape is empty.
    std::vector<vxSize> shape() {
        switch (pick(8)) {
        case 0: return {1, static_cast<vxSize>(2 + pick(3))};
        case 1: return {static_cast<vxSize>(2 + pick(2)), 1};
        case 2: return {2, 2};
        case 3: return {1, 2, 2};
        default: return {1, 1};
        }
    }

    // any(2) makes no cells or structs but can make objects, whose properties come back here. The
    // limit on depth_ stops that after two levels, and the count must be taken back once the value
    // is built.
    vxArray propertyValue() {
        if (depth_ < 2 && pick(3) == 0) {
            ++depth_;
            vxArray v = any(2);
            --depth_;
            return v;
        }
        return values_.any(1);
    }

    vxArray objects(const std::string& cls) {
        vxArray a = vxArray::objectArray(cls, shape());
        for (vxSize k = 0; k < a.numel(); ++k) {
            // Calling the class without arguments fills in the property defaults; RtCust accepts
            // this through its nargin test.
            vxArray one = kalvex::callFunction(cls, {}, 1)[0];
            // The properties are changed on a copy, not on the instance the constructor call
            // returned.
            auto inst = std::make_shared<kalvex::ObjectInstance>(*one.data().objects()[0]);
            for (auto& [name, value] : inst->properties)
                if (pick(3)) value = propertyValue();
            a.mut().mutObjects()[k] = inst;
        }
        return a;
    }

    vxArray enumeration() {
        const std::vector<vxSize> dims = shape();
        vxArray a = vxArray::objectArray("RtEnum", dims);
        static const char* const members[] = {"RtEnum.one", "RtEnum.two", "RtEnum.three"};
        // The instance the host returns for the member is stored as it is, without the copy that
        // objects() makes.
        for (vxSize k = 0; k < a.numel(); ++k)
            a.mut().mutObjects()[k] = kalvex::callFunction(members[pick(3)], {}, 1)[0].data().objects()[0];
        return a;
    }
};

// The host, the module and the class files are set up once for the suite, while each test gets its
// own folder and an empty base workspace. checkSeed does the round trip: it saves random
// variables, clears the workspace, runs the script and compares the result with the copies it
// kept.
class ObjectRoundTrip : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        kalvex::initializeHost();
        KLInitialize_libqxsavevars();
        classDir() = testsupport::makeScratchFolder("kalvex-rtclasses");
        // All class files are written before the first lookup, so RtSub can find its superclass
        // RtVal whatever the order of the rows.
        for (const auto& c : kClasses) testsupport::writeFile(classDir() + "/" + c[0] + ".k", c[1]);
        kalvex::addSearchFolder(classDir());
        for (const auto& c : kClasses) kalvex::classes::findClass(c[0]);
    }
    static void TearDownTestSuite() { testsupport::removeScratchFolder(classDir()); }
    // A local static shared by the set-up and tear-down of the suite, created at first use.
    static std::string& classDir() {
        static std::string d;
        return d;
    }
    void SetUp() override {
        dir_ = testsupport::makeScratchFolder("kalvex-objroundtrip");
        Runtime::instance().base().clear();
    }
    void TearDown() override {
        Runtime::instance().base().clear();
        testsupport::removeScratchFolder(dir_.string());
    }

    // maxElements: the MaximumArraySize the options give.
    void checkSeed(std::uint64_t seed, std::vector<vxArray> options, vxSize maxElements = 1000) {
        kalvex::WarningCapture quiet;
        RandomObjects random(seed);
        Runtime& rt = Runtime::instance();
        std::vector<std::pair<std::string, vxArray>> originals;
        // The variables o0 to o4 go both into the workspace and into originals, which stays as the
        // reference after the workspace is cleared.
        for (int i = 0; i < 5; ++i) {
            originals.emplace_back("o" + std::to_string(i), random.any());
            rt.base().set(originals.back().first, originals.back().second);
        }
        const fs::path script = dir_ / ("objects" + std::to_string(seed) + ".k");
        std::vector<vxArray> args{vxArray::charRowUtf8(script.string())};
        for (auto& o : options) args.push_back(o);
        std::string code;
        try {
            const std::vector<vxArray> outputs = kalvex::callFunction("kalvex.io.saveVariablesToScript", args, 2);
            code = testsupport::readFile(script.string());
            testsupport::expectWrittenAs(outputs, originals, script.string(),
                                         [&](const std::string&, const vxArray& value) {
                                             // Tells which values must have gone to the KVD-file,
                                             // so maxElements has to agree with the
                                             // MaximumArraySize in the options.
                                             return roundtrip::surelyInKvdFile(value, maxElements);
                                         },
                                         "seed " + std::to_string(seed) + ": ");
            scripts_ += code;
            // With the workspace emptied, whatever is found afterwards was made by the script.
            rt.base().clear();
            // The code is evaluated as text, so the frame supplies the script's path during the
            // run.
            kalvex::FrameGuard frame(kalvex::Frame{&rt.base(), script.string(), ""});
            rt.evaluate(code, rt.base());
        } catch (const HostUserError& e) {
            // The code shown is empty when the save itself threw. FAIL leaves only this call, and
            // the caller's loop goes on with the next seed.
            FAIL() << "seed " << seed << ": " << e.identifier() << ": " << e.text() << "\n" << code;
        }
        for (const auto& [name, value] : originals) {
            const vxArray* back = rt.base().find(name);
            ASSERT_NE(back, nullptr) << "seed " << seed << ": " << name << "\n" << code;
            EXPECT_TRUE(kalvex::identical(withAbsentAsEmpty(value), withAbsentAsEmpty(*back)))
                << "seed " << seed << ": " << name << " differs at "
                << firstDifference(withAbsentAsEmpty(value), withAbsentAsEmpty(*back), name) << "\n  saved " << kalvex::describe(value) << "\n  back  "
                << kalvex::describe(*back) << "\n" << code;
            EXPECT_EQ(std::string(vxGetClassName(back)), vxGetClassName(&value)) << "seed " << seed << ": " << name;
        }
        // The script must not leave its temporary variable in the user's workspace.
        EXPECT_EQ(rt.base().find("saveVarsTmp"), nullptr) << "seed " << seed;
    }

    fs::path dir_;
    std::string scripts_;  // every script written, to see that objects were written as code
};

TEST_F(ObjectRoundTrip, RandomObjectsComeBackIdentical) {
    for (int seed = 1, last = roundtrip::seedCount(); seed <= last; ++seed) checkSeed(static_cast<std::uint64_t>(seed), {});
    // With few seeds a form can be missing by chance, so the search for each one is made only from
    // 60 seeds on.
    if (roundtrip::seedCount() >= 60) {
        for (const char* written : {" = RtVal;", " = RtSub;", " = RtHnd;", " = RtEnum.", " = RtCust('", ".setVal(",
                                    "saveVarsTmp{"}) {
            EXPECT_NE(scripts_.find(written), std::string::npos) << written;
        }
    }
}

TEST_F(ObjectRoundTrip, TightLimitsSendObjectsToTheKvdFile) {
    // With a seed count of 60 this runs seeds 500 to 529. The limit of 3 is passed twice, as the
    // option and as maxElements, and the two must stay equal; a 2x2 array, with 4 elements,
    // already exceeds it.
    for (int seed = 500, last = 500 + roundtrip::seedCount() / 2; seed < last; ++seed)
        checkSeed(static_cast<std::uint64_t>(seed), {vxArray::charRowUtf8("MaximumArraySize"), vxArray::scalar(3),
                                                     vxArray::charRowUtf8("MaximumNestingLevel"), vxArray::scalar(2)},
                  3);
}

}  // namespace
