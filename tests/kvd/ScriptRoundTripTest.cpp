// The whole path: the library saves variables it cannot write as code into the KVD-file, the
// workspace is cleared, the generated script runs from another folder and loads them back.
#include "KvdTestSupport.hpp"

#include "refhost/interp/Interpreter.hpp"
#include "refhost/services/Warnings.hpp"
#include "tests/support/ScriptRoundTrip.hpp"
#include "refhost/startup/HostStartup.hpp"

#include <set>

using namespace kvdtest;
using kalvex::identical;

namespace {

TEST(KvdScriptRoundTrip, RefusedVariablesComeBackFromTheKvdFile) {
    testsupport::startHostAndLibrary();
    ASSERT_TRUE(kalvex::Runtime::instance().findFunction("kalvex.io.saveVariablesToScript"))
        << "the library did not register its function";

    TempFolder tmp;
    fs::create_directory(tmp.file("scripts"));
    fs::create_directory(tmp.file("elsewhere"));
    const std::string script = tmp.file("scripts") + "/saved.k";

    kalvex::WarningCapture quiet;  // the library reports the KVD-file it creates
    kalvex::Workspace ws;
    ws.set("small", vxArray::scalar(2));                              // written as code
    ws.set("big", patterned(vxDOUBLE_CLASS, {3, 7}));                 // over the element limit
    ws.set("cplx", patterned(vxSINGLE_CLASS, {1, 20}, true));         // over the element limit
    ws.set("fh", vxArray::functionHandle("@sin"));                    // no code form
    vxArray deep = vxArray::scalar(1);
    for (int i = 0; i < 5; ++i) {
        vxArray c = vxArray::cell({1, 1});
        c.setCell(0, deep);
        deep = c;
    }
    ws.set("deep", deep);  // nested beyond the nesting limit
    const auto before = ws.entries();

    {
        kalvex::FrameGuard frame(kalvex::Frame{&ws, "", ""});
        kalvex::interp::runCode("kalvex.io.saveVariablesToScript('" + script +
                                    "', 'MaximumArraySize', 10, 'MaximumNestingLevel', 3, 'KVDFileVersion', 'V6');",
                                ws);
    }
    ASSERT_TRUE(fs::exists(tmp.file("scripts") + "/saved.kvd"));
    auto kvd = kalvex::kvd::readKvdFile(tmp.file("scripts") + "/saved.kvd");
    EXPECT_EQ(kvd.version, kalvex::kvd::Version::V6);
    std::set<std::string> inFile;
    for (const auto& e : kvd.variables) inFile.insert(e.first);
    EXPECT_EQ(inFile, (std::set<std::string>{"big", "cplx", "fh", "deep"})) << "small is written as code";

    testsupport::CurrentFolder cwd(tmp.file("elsewhere"));
    testsupport::clearAndRun(ws, script);
    testsupport::expectSameVariables(before, ws, script);
}

}  // namespace
