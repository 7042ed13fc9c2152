// Classes and functions in namespace folders (+pkg/Name.k is pkg.Name), reached through a
// folder that addpath puts on the search path.
#include "host/classsystem.hpp"
#include "tests/classes/ClassTestSupport.hpp"

#include <filesystem>

namespace kalvex::testing {
namespace {

// Writes a small tree of class and function files into a temporary folder, puts the root of that
// tree on the search path, and checks that its members are reached by qualified name from script
// code, from callFunction and from COSClass::getClass. Setup has a fixed order: the base fixture
// first, then the files, then addpath. Teardown takes the folder off the path and clears the
// classes before the base teardown, so that no test leans on what an earlier one loaded.
class NamespaceFoldersTest : public ClassTest {
protected:
    void SetUp() override {
        ClassTest::SetUp();
        std::filesystem::create_directories(root.path() + "/+nsp/+inner");
        // The nargin test lets Pt be built without arguments, which keeps the default X = 1;
        // nsp.Sub, which has no constructor of its own, is created that way below.
        root.write("+nsp/Pt.k",
                   "classdef Pt\n"
                   "    properties\n"
                   "        X = 1\n"
                   "    end\n"
                   "    methods\n"
                   "        function p = Pt(x)\n"
                   "            if nargin > 0, p.X = x; end\n"
                   "        end\n"
                   "        function d = twice(p)\n"
                   "            d = 2 * p.X;\n"
                   "        end\n"
                   "    end\n"
                   "    methods (Static)\n"
                   "        function p = origin()\n"
                   "            p = nsp.Pt(0);\n"
                   "        end\n"
                   "    end\n"
                   "end\n");
        root.write("+nsp/Sub.k", "classdef Sub < nsp.Pt & handle\n    properties\n        Y = 2\n    end\nend\n");
        root.write("+nsp/scale.k", "function y = scale(x)\n    y = 10 * x;\nend\n");
        root.write("+nsp/+inner/Deep.k", "classdef Deep\n    properties\n        Z = 'deep'\n    end\nend\n");
        // The root goes on the path, not +nsp, so at this point scale is reached only as
        // nsp.scale.
        run("addpath('" + root.path() + "');");
    }
    void TearDown() override {
        // root is destroyed with the fixture, after TearDown, so the folder still exists while
        // rmpath runs.
        run("rmpath('" + root.path() + "');");
        run("clear classes");
        ClassTest::TearDown();
    }
    TempFolder root;
};

TEST_F(NamespaceFoldersTest, ClassesStaticMethodsAndFunctionsByQualifiedName) {
    // t = s copies a handle, so the 7 written through t is read back through s; with a value class
    // s.Y would still be 2.
    run("a = nsp.Pt(4); b = nsp.Pt.origin(); c = nsp.scale(3); d = nsp.inner.Deep; e = a.twice();"
        "s = nsp.Sub; s.X = 5; t = s; t.Y = 7;");
    EXPECT_EQ(text("class(a)"), "nsp.Pt");
    EXPECT_EQ(num("a.X"), 4);
    EXPECT_EQ(num("b.X"), 0);
    EXPECT_EQ(num("c"), 30);
    EXPECT_EQ(text("d.Z"), "deep");
    EXPECT_EQ(text("class(d)"), "nsp.inner.Deep");
    EXPECT_EQ(num("e"), 8);
    EXPECT_EQ(num("isa(s, 'nsp.Pt')"), 1);
    EXPECT_EQ(num("s.Y"), 7);  // a handle subclass
    kcos::COSClass* cls = kcos::COSClass::getClass("nsp.Sub");
    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(cls->getName(), "nsp.Sub");
    EXPECT_TRUE(cls->isHandle());
}

TEST_F(NamespaceFoldersTest, CallsByNameReadTheClassFirst) {
    // The library calls functions and static methods by name before anything loaded them.
    std::vector<vxArray> got = callFunction("nsp.Pt.origin", {}, 1, true);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].className(), "nsp.Pt");
    got = callFunction("nsp.scale", {vxArray::scalar(2)}, 1, true);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(identical(got[0], vxArray::scalar(20)));
    // Nothing in this test has named Deep yet, so getClass itself has to find and read its file;
    // an unknown name gives null.
    EXPECT_NE(kcos::COSClass::getClass("nsp.inner.Deep"), nullptr);
    EXPECT_EQ(kcos::COSClass::getClass("nsp.NoSuch"), nullptr);
}

TEST_F(NamespaceFoldersTest, TheSearchPathFunctions) {
    std::string msg;
    EXPECT_EQ(errorOf("addpath('" + root.path() + "/no-such-folder');", &msg), "KALVEX:addpath:folderNotFound");
    run("p = addpath('" + root.path() + "/+nsp', '-end');");
    EXPECT_NE(text("p").find(root.path()), std::string::npos);
    EXPECT_EQ(num("scale(1)"), 10);  // the folder itself is on the path now
    run("rmpath('" + root.path() + "/+nsp');");
    // The root is still on the path, but it offers the function only as nsp.scale, so the plain
    // name has to fail again.
    EXPECT_NE(errorOf("v = scale(1);"), "");
    EXPECT_EQ(errorOf("v = nsp.nothing(1);"), "KALVEX:UndefinedFunction");
}

}  // namespace
}  // namespace kalvex::testing
