// Which variables a call selects, in which order, and the file names it derives.
#include "DriverFixture.hpp"
#include "driver/Selection.hpp"

using namespace drivertest;

class SelectionTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        ws().set("abc", num(1));
        ws().set("b1", num(2));
        ws().set("x", num(3));
    }
    std::vector<std::string> written(const std::vector<vxArray>& inputs) { return cellTexts(save(1, inputs)[0]); }
};

TEST_F(SelectionTest, NameForms) {
    const vxArray f = txt(path("sel.k"));
    using V = std::vector<std::string>;
    EXPECT_EQ(written({f}), (V{"abc", "b1", "x"})) << "no names: every variable, in workspace order";
    EXPECT_EQ(written({f, txt("")}), (V{"abc", "b1", "x"})) << "an empty name is no name";
    EXPECT_EQ(written({f, vxArray::cell({0, 0})}), (V{"abc", "b1", "x"})) << "an empty cell is no names";
    EXPECT_EQ(written({f, cellOf({txt(""), txt("x")})}), V{"x"});
    EXPECT_EQ(written({f, cellOf({txt("x"), strScalar("abc")})}), (V{"x", "abc"})) << "the order of the names";
    EXPECT_EQ(written({f, strScalar("b1")}), V{"b1"});
    // With RegExp every entry is a pattern, those of the cell included.
    EXPECT_EQ(written({f, cellOf({txt("^b")}), txt("RegExp"), txt("^x$")}), (V{"b1", "x"}));
}

TEST_F(SelectionTest, UnknownNameIsTheHostsPatternError) {
    // The entry that failed is the second one of the cell.
    const HostUserError e = failure(0, {txt(path("sel.k")), cellOf({txt("x"), txt("nosuch")})});
    EXPECT_EQ(e.identifier().rfind("KALVEX:savevars:", 0), std::string::npos) << e.identifier();
    EXPECT_NE(e.text().find("nosuch"), std::string::npos) << e.text();
}

TEST_F(SelectionTest, ExtensionIsOptional) {
    ws().set("f", vxArray::functionHandle("@sin"));
    save(0, {txt(path("out.k")), txt("f")});
    const std::string withExtension = readFile(path("out.k"));
    std::filesystem::remove(path("out.k"));
    std::filesystem::remove(path("out.kvd"));
    save(0, {txt(path("out")), txt("f")});
    EXPECT_EQ(folderEntries(), (std::vector<std::string>{"out.k", "out.kvd"}));
    const std::string without = readFile(path("out.k"));
    EXPECT_EQ(lines(without).size(), lines(withExtension).size());
    EXPECT_NE(without.find("saveVarsKvd = load('out.kvd');"), std::string::npos) << without;
}

TEST_F(SelectionTest, FileNamesThatCollide) {
    struct Case {
        std::string file;
        std::vector<vxArray> names;
        std::string basePath;
    };
    const std::vector<Case> cases = {
        {"out.K", {}, path("out.K")},
        {"out.txt", {}, path("out.txt")},
        {"1out.k", {}, path("1out")},
        {"x.k", {}, path("x")},
        {"x", {cellOf({txt("abc"), txt("x")})}, path("x")},
        // The script's name comes before the reserved names.
        {"x.k", {cellOf({txt("x"), txt("saveVarsKvd")})}, path("x")},
    };
    ws().set("saveVarsKvd", num(4));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<vxArray> inputs{txt(path(c.file))};
        inputs.insert(inputs.end(), c.names.begin(), c.names.end());
        EXPECT_SAVEVARS_ERROR(failure(0, inputs), "SaveVarsVariableNameCollision", utf8_to_ustring(c.basePath));
    }
    // A variable named like the script that is not selected is no collision.
    EXPECT_EQ(written({txt(path("x.k")), txt("abc")}), std::vector<std::string>{"abc"});
    EXPECT_EQ(folderEntries(), (std::vector<std::string>{"x.k"}));
}

// The selected values are the driver's own: a workspace that changes during the call (a class
// author's method adding or clearing variables) leaves them intact.
TEST_F(SelectionTest, SelectedValuesOutliveChangesToTheWorkspace) {
    ShallowVariableVector selection;
    selection.variables = std::make_shared<const VariableVector>(
        VariableVector{{"abc", ws().find("abc")}, {"x", ws().find("x")}});
    selection.indexes = {1, 0};
    const std::vector<SaveVars::SelectedVariable> selected = SaveVars::toSelectedVariables(selection);
    ws().clear();
    for (int k = 0; k < 50; ++k) ws().set("filler" + std::to_string(k), row({1, 2, 3}));
    ASSERT_EQ(selected.size(), 2u);
    EXPECT_EQ(selected[0].name, "x");
    EXPECT_EQ(vxGetScalar(selected[0].value), 3);
    EXPECT_EQ(vxGetScalar(selected[1].value), 1);
}
