// Variables named like the functions generated code calls: the script still recreates every
// variable, in an order where no variable hides a function from code that calls it.
#include "DriverFixture.hpp"

using namespace drivertest;

namespace {

vxArray uint8Row(std::vector<std::uint8_t> v) {
    vxArray a = vxArray::numeric(vxUINT8_CLASS, {1, v.size()});
    for (std::size_t k = 0; k < v.size(); ++k) a.mutableElements<std::uint8_t>()[k] = v[k];
    return a;
}

vxArray sparseDiagonal() {
    vxArray sp = vxArray::sparseMatrix(vxDOUBLE_CLASS, 2, 2, 2);
    auto& d = sp.mut();
    d.mutIr() = {0, 1};
    d.mutJc() = {0, 1, 2};
    reinterpret_cast<double*>(d.bytes.data())[0] = 1;
    reinterpret_cast<double*>(d.bytes.data())[1] = 2;
    return sp;
}

using Workspace = std::vector<std::pair<std::string, vxArray>>;

}  // namespace

class FunctionNamesTest : public DriverTest {
protected:
    void put(const Workspace& values) {
        for (const auto& [name, value] : values) ws().set(name, value);
    }

    // Runs the script in a clean workspace and expects exactly the values back.
    void expectRecreated(const std::string& script, const Workspace& values) {
        ws().clear();
        kalvex::callFunction("run", {txt(script)}, 0);
        EXPECT_EQ(ws().names().size(), values.size()) << readFile(script);
        for (const auto& [name, value] : values) {
            const vxArray* back = ws().find(name);
            ASSERT_NE(back, nullptr) << name << "\n" << readFile(script);
            EXPECT_TRUE(kalvex::identical(*back, value)) << name << ": " << kalvex::describe(*back) << "\n"
                                                         << readFile(script);
        }
    }

    // Create: saves the values in this order; returns the written and the KVD-file names.
    std::pair<std::vector<std::string>, std::vector<std::string>> create(const Workspace& values) {
        ws().clear();
        put(values);
        std::vector<vxArray> names;
        for (const auto& [name, value] : values) names.push_back(txt(name));
        const auto r = save(2, {txt(path("s.k")), cellOf(names)});
        return {cellTexts(r[0]), cellTexts(r[1])};
    }
};

TEST_F(FunctionNamesTest, EveryWorkspaceComesBack) {
    vxArray nested = vxArray::cell({1, 2});
    nested.setCell(0, vxArray::scalar(1));
    nested.setCell(1, vxArray::cell({1, 1}));
    vxArray logicalCube = vxArray::logical({2, 1, 2});
    logicalCube.mutableElements<std::uint8_t>()[3] = 1;
    struct Case {
        const char* what;
        Workspace values;
        std::vector<std::string> writtenOrder;  // empty: not checked
    };
    const std::vector<Case> cases = {
        {"a variable named uint8 before code that calls uint8",
         {{"uint8", vxArray::fromDoubles({2, 1}, {1.5, -2})}, {"v", uint8Row({1, 255})}},
         {"v", "uint8"}},
        {"cell before a cell array", {{"cell", num(5)}, {"c", cellOf({num(1), txt("a")})}}, {"c", "cell"}},
        {"a chain: true's code calls cell, cell's code calls nothing",
         {{"cell", nested}, {"true", vxArray::logicalScalar(true)}, {"x", cellOf({vxArray::logicalScalar(true)})}},
         {}},
        {"a cell named cell holding a cell", {{"cell", nested}}, {"cell"}},
        {"a sparse matrix named sparse", {{"sparse", sparseDiagonal()}, {"zeros", num(0)}}, {"sparse", "zeros"}},
        {"logical N-D and struct, reshape, NaN",
         {{"logical", logicalCube},
          {"struct", num(1)},
          {"reshape", num(2)},
          {"NaN", row({1, 2})},
          {"rec", [] {
               vxArray s = vxArray::structArray({1, 1}, {"f"});
               s.setFieldAt(0, 0, vxArray::fromDoubles({1, 1}, {std::numeric_limits<double>::quiet_NaN()}));
               return s;
           }()}},
         {}},
        {"numeric arrays before the class, reshape, NaN and Inf their code calls",
         {{"int8", num(1)},
          {"Inf", num(2)},
          {"NaN", num(3)},
          {"reshape", num(4)},
          {"a", [] {
               vxArray m = vxArray::numeric(vxINT8_CLASS, {2, 2});
               m.mutableElements<std::int8_t>()[3] = -5;
               return m;
           }()},
          {"b", vxArray::fromDoubles({1, 2, 2}, {1, std::numeric_limits<double>::quiet_NaN(), 0.5, 2})},
          {"c", [] {
               vxArray r = vxArray::numeric(vxSINGLE_CLASS, {1, 2});
               r.mutableElements<float>()[1] = -std::numeric_limits<float>::infinity();
               return r;
           }()}},
         {"a", "int8", "b", "NaN", "reshape", "c", "Inf"}},
        {"load and clear, one of them from the KVD-file",
         {{"load", txt("x")}, {"clear", vxArray::functionHandle("@sin")}, {"y", num(3)}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto [written, kvd] = create(c.values);
        if (!c.writtenOrder.empty()) {
            EXPECT_EQ(written, c.writtenOrder) << readFile(path("s.k"));
        }
        expectRecreated(path("s.k"), c.values);
    }
}

TEST_F(FunctionNamesTest, NamesNoCodeCallsKeepTheirOrder) {
    const Workspace values = {{"double", num(5)}, {"a", num(1)}, {"data", row({1, 2})}};
    const auto [written, kvd] = create(values);
    EXPECT_EQ(written, (std::vector<std::string>{"double", "a", "data"}));
    expectRecreated(path("s.k"), values);
}

// cell's code calls uint8 and uint8's code calls cell: no order works, so one of them is read
// from the KVD-file, with the reason.
TEST_F(FunctionNamesTest, VariablesThatCallEachOthersNamesUseTheKvdFile) {
    const Workspace values = {{"cell", cellOf({uint8Row(std::vector<std::uint8_t>(60, 7))})},
                              {"uint8", cellOf({num(1)})}};
    const auto [written, kvd] = create(values);
    EXPECT_EQ(kvd, std::vector<std::string>{"cell"});
    const std::string script = readFile(path("s.k"));
    EXPECT_NE(script.find("cell = saveVarsKvd.cell; % <1x1 cell> Its code calls 'uint8'"), std::string::npos) << script;
    // The code first written for cell is longer than its line from the KVD-file: nothing of it
    // may be left after the new end.
    const std::string end = "clear saveVarsKvd;\n";
    EXPECT_EQ(script.substr(script.size() - std::min(script.size(), end.size())), end) << script;
    expectRecreated(path("s.k"), values);
}

// Update writes in place and Append after the old code: new code that calls a name the script
// assigns before it is read from the KVD-file instead.
TEST_F(FunctionNamesTest, UpdateAndAppendDoNotCallHiddenFunctions) {
    Workspace values = {{"uint8", num(5)}, {"v", num(1)}};
    create(values);
    values[1].second = uint8Row({3});
    put(values);
    auto r = save(2, {txt(path("s.k")), cellOf({txt("v")}), txt("SaveMode"), txt("Update")});
    EXPECT_EQ(cellTexts(r[1]), std::vector<std::string>{"v"});
    expectRecreated(path("s.k"), values);

    values.emplace_back("c", cellOf({num(1)}));
    values.emplace_back("cell", num(2));
    put(values);
    r = save(2, {txt(path("s.k")), cellOf({txt("c"), txt("cell")}), txt("SaveMode"), txt("Append")});
    EXPECT_EQ(cellTexts(r[0]), (std::vector<std::string>{"c", "cell"})) << "c before cell, both as code";
    expectRecreated(path("s.k"), values);

    // Now the script assigns cell: an appended cell array cannot call it any more.
    values.emplace_back("d", cellOf({num(2)}));
    put(values);
    r = save(2, {txt(path("s.k")), cellOf({txt("d")}), txt("SaveMode"), txt("Append")});
    EXPECT_EQ(cellTexts(r[1]), std::vector<std::string>{"d"});
    expectRecreated(path("s.k"), values);
}
