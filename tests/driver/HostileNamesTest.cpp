// Field names that are not names never reach the script as code, whatever text they hold.
#include "DriverFixture.hpp"

using namespace drivertest;

TEST_F(DriverTest, FieldNamesThatAreNotNamesAreNeverWrittenAsCode) {
    vxArray hostile = vxArray::structArray({1, 1}, {"ok", "a=1;delete('f');b", "x y", "", "line\nbreak"});
    hostile.setFieldAt(0, 0, vxArray::scalar(1));
    ws().set("hostile", hostile);
    ws().set("fine", num(2));
    // The host's save of such a struct is not what is tested here.
    std::vector<std::string> saved;
    FunctionOverride recordSave("save", [&](kalvex::CallContext&, std::vector<vxArray>& args) {
        for (std::size_t k = 1; k + 2 < args.size(); ++k) saved.push_back(get_string(&args[k]));
        return std::vector<vxArray>{};
    });
    kalvex::WarningCapture quiet;
    const auto r = save(2, {txt(path("s.k"))});
    EXPECT_EQ(cellTexts(r[0]), std::vector<std::string>{"fine"});
    EXPECT_EQ(cellTexts(r[1]), std::vector<std::string>{"hostile"});
    EXPECT_EQ(saved, std::vector<std::string>{"hostile"});
    const std::vector<std::string> script = lines(readFile(path("s.k")));
    const std::string expected =
        "hostile = saveVarsKvd.hostile; % <1x1 struct> The value at 'hostile' has the name "
        "'a=1;delete('f');b', which is not a valid name.";
    EXPECT_NE(std::find(script.begin(), script.end(), expected), script.end()) << readFile(path("s.k"));
    for (const std::string& line : script) EXPECT_NE(line.rfind("hostile.", 0), 0u) << line;
}
