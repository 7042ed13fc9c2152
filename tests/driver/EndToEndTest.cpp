// Update and Append through kalvex.io.saveVariablesToScript, as a user calls it: save, change
// the workspace, rewrite, clear, run the script, and compare every variable bit for bit, kept
// and regenerated alike.
#include "RewriteSupport.hpp"

using namespace rewritetest;

namespace {

std::vector<vxArray> save(int nargout, std::vector<vxArray> inputs) {
    return kalvex::callFunction("kalvex.io.saveVariablesToScript", std::move(inputs), nargout, true);
}

vxArray names(const std::vector<std::string>& list) {
    vxArray c = vxArray::cell({1, list.size()});
    for (std::size_t k = 0; k < list.size(); ++k) c.setCell(k, vxArray::charRowUtf8(list[k]));
    return c;
}

vxArray txt(const std::string& s) { return vxArray::charRowUtf8(s); }

std::vector<std::string> cellTexts(const vxArray& cell) {
    std::vector<std::string> out;
    for (vxSize k = 0; k < cell.numel(); ++k) out.push_back(get_string(&cell.cellAt(k)));
    return out;
}

}  // namespace

class EndToEndTest : public RewriteTest {
protected:
    std::vector<std::string> saveMode(const std::string& mode, const std::vector<std::string>& list) {
        kalvex::WarningCapture quiet;
        auto out = save(2, {txt(path("s.k")), names(list), txt("SaveMode"), txt(mode)});
        std::vector<std::string> all = cellTexts(out[0]);
        for (const std::string& k : cellTexts(out[1])) all.push_back("kvd:" + k);
        return all;
    }
};

TEST_F(EndToEndTest, UpdateAndAppendRoundTrip) {
    const vxArray a0 = vxArray::scalar(1), b = vxArray::fromDoubles({2, 3}, {1, -2.5, 3e-300, 4e300, -0.0, 1.0 / 3});
    const vxArray f = vxArray::functionHandle("@sin"), t = txt("it's 50% ... done");
    ws().set("a", a0);
    ws().set("b", b);
    ws().set("f", f);
    ws().set("t", t);
    {
        kalvex::WarningCapture quiet;
        save(0, {txt(path("s.k"))});
    }

    // Update of a: a regenerated, b, f (from the KVD-file) and t kept.
    const vxArray a1 = vxArray::fromDoubles({1, 3}, {5, 6, 7});
    ws().set("a", a1);
    EXPECT_EQ(saveMode("Update", {"a"}), (std::vector<std::string>{"a"}));
    runScript("s.k");
    expectWorkspace({{"a", a1}, {"b", b}, {"f", f}, {"t", t}});

    // Append of a, a new c and a new handle g: g extends the KVD-file, f stays in it.
    const vxArray c = vxArray::logicalScalar(true), g = vxArray::functionHandle("@cos");
    ws().set("a", a0);
    ws().set("c", c);
    ws().set("g", g);
    EXPECT_EQ(saveMode("Append", {"a", "c", "g"}), (std::vector<std::string>{"a", "c", "kvd:g"}));
    runScript("s.k");
    expectWorkspace({{"a", a0}, {"b", b}, {"c", c}, {"f", f}, {"g", g}, {"t", t}});

    // A hand edit: notes, and two variables on one line, which have no range of their own.
    // Appending x adds it after the old content, so the script ends with x's new value.
    std::string text = readFile(path("s.k"));
    text.insert(text.find("b = "), "% a note about b\nx = 1; y = 2;\n");
    writeFile(path("s.k"), text);
    const vxArray x = vxArray::scalar(42);
    ws().set("x", x);
    ws().set("y", vxArray::scalar(2));
    EXPECT_EQ(saveMode("Append", {"x"}), (std::vector<std::string>{"x"}));
    EXPECT_NE(readFile(path("s.k")).find("% a note about b\nx = 1; y = 2;\n"), std::string::npos);
    runScript("s.k");
    expectWorkspace({{"a", a0}, {"b", b}, {"c", c}, {"f", f}, {"g", g}, {"t", t}, {"x", x}, {"y", vxArray::scalar(2)}});

    // Update of the handles as code-less values again and of everything else: same values back.
    ws().set("f", f);
    ws().set("g", g);
    saveMode("Update", {"a", "b", "c", "f", "g", "t", "x", "y"});
    runScript("s.k");
    expectWorkspace({{"a", a0}, {"b", b}, {"c", c}, {"f", f}, {"g", g}, {"t", t}, {"x", x}, {"y", vxArray::scalar(2)}});
}

TEST_F(EndToEndTest, UpdateErrors) {
    ws().set("a", vxArray::scalar(1));
    auto errorOf = [&](const std::string& mode) -> std::string {
        try {
            saveMode(mode, {"a"});
        } catch (const HostUserError& e) {
            return e.identifier();
        }
        return "no error";
    };
    // A script that does not exist cannot be updated: the call says so before the layout is read.
    EXPECT_EQ(errorOf("Update"), "KALVEX:savevars:SaveVarsKFileOpenW");
    writeFile(path("s.k"), "% only notes\n");
    EXPECT_EQ(errorOf("Update"), "KALVEX:savevars:SaveVarsNoVariables");
    EXPECT_EQ(readFile(path("s.k")), "% only notes\n");
    EXPECT_EQ(errorOf("Append"), "no error");
    runScript("s.k");
    expectWorkspace({{"a", vxArray::scalar(1)}});
}
