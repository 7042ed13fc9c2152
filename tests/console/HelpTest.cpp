// help and which: the catalogue of built-in functions against what the host registers, the
// overview by group, class pages, the page of kalvex.io.saveVariablesToScript and its examples.
#include "console/ConsoleCommands.hpp"
#include "console/FunctionCatalogue.hpp"
#include "console/Help.hpp"
#include "refhost/core/Runtime.hpp"
#include "refhost/startup/HostStartup.hpp"
#include "tests/console/ConsoleInFolder.hpp"

#include <set>

namespace {

using kalvex::console::functionCatalogue;

// Every function the host registers has a group and a usage line, and every entry names a
// function that exists (the library's own comes with the plug-in).
TEST(HelpCatalogue, CoversEveryBuiltInFunctionAndOnlyThose) {
    // Both registrations must come before any comparison, as the catalogue is checked against the
    // functions known to the runtime at that moment.
    kalvex::initializeHost();
    kalvex::console::registerConsoleCommands();
    // This covers one direction, registered functions without a catalogue entry; the loop below
    // covers the other, entries without a registered function.
    EXPECT_EQ(kalvex::console::uncataloguedFunctions(), std::vector<std::string>{});
    std::set<std::string_view> seen;
    for (const auto& e : functionCatalogue()) {
        EXPECT_TRUE(seen.insert(e.name).second) << e.name << " is listed twice";
        EXPECT_FALSE(e.usage.empty()) << e.name;
        if (e.name != "kalvex.io.saveVariablesToScript") {
            EXPECT_NE(kalvex::Runtime::instance().findFunction(std::string(e.name)), nullptr) << e.name;
        }
    }
}

using kalvex::testing::Outcome;

// Runs code from a file, as a script: help and which as statements.
class HelpCommand : public kalvex::testing::ConsoleInFolder {
protected:
    // Each call replaces code.k, but other files a test wrote to the scratch folder stay, so the
    // code can refer to them by name.
    Outcome run(const std::string& code) {
        write("code.k", code);
        return kalvex("code.k");
    }
};

TEST_F(HelpCommand, AloneListsTheBuiltInFunctionsByGroup) {
    Outcome r = run("help");
    EXPECT_EQ(r.status, 0) << r.err;
    // Each fragment starts with a line break and runs from the group heading into its first
    // function names, so it checks the layout and the order within the group as well. The fragment
    // for saving variables ends in a line break, which means that its function is the only one in
    // that group.
    for (const char* part : {"\n  Making arrays\n    zeros, ones,", "\n  Text\n    strcmp,", "\n  Files and folders\n    save, load,",
                             "\n  Saving variables\n    kalvex.io.saveVariablesToScript\n", "\n  The console\n    help, which,"})
        EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
    // The library's classes and the host's helpers are not built-in functions of their own.
    for (const char* hidden : {"writeComment", "kalvexSuperCall__", "Other functions", ".internal."})
        EXPECT_EQ(r.out.find(hidden), std::string::npos) << hidden;
}

TEST_F(HelpCommand, AClassIsShownWithItsPropertiesAndMethods) {
    // The class mixes what the page must treat differently: a comment below the classdef line, a
    // hidden property, a constructor, an ordinary method and a static one.
    write("htShape.k",
          "classdef htShape < handle\n"
          "% HTSHAPE a shape with a size.\n"
          "    properties\n        width = 1\n        height\n    end\n"
          "    properties (Hidden)\n        secret\n    end\n"
          "    methods\n"
          "        function obj = htShape(w)\n            obj.width = w;\n        end\n"
          "        function a = area(obj)\n            a = obj.width * obj.height;\n        end\n"
          "    end\n"
          "    methods (Static)\n        function s = unit()\n            s = htShape(1);\n        end\n    end\n"
          "end\n");
    Outcome r = run("help htShape");
    EXPECT_EQ(r.status, 0) << r.err;
    // The class's own comment has to open the page, with the percent sign removed and the space
    // after it kept.
    EXPECT_EQ(r.out.rfind(" HTSHAPE a shape with a size.\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("htShape is a handle class defined in "), std::string::npos) << r.out;
    // The line break right after height shows that the hidden property secret is not listed.
    EXPECT_NE(r.out.find("\n  Properties:\n    width, height\n"), std::string::npos) << r.out;
    // The constructor is listed among the methods, and the static method comes with a mark.
    EXPECT_NE(r.out.find("\n  Methods:\n    htShape, area, unit (static)\n"), std::string::npos) << r.out;
}

TEST_F(HelpCommand, WhichSaysWhereANameComesFrom) {
    write("htScript.k", "q = 1;\n");
    write("htPoint.k", "classdef htPoint\n    properties\n        x\n    end\nend\n");
    // Covers a variable, a built-in function, a script, a class and an unknown name in turn, and
    // then the form with an output, which returns its answer as text.
    Outcome r = run("v = 1;\nwhich v\nwhich sum\nwhich htScript\nwhich htPoint\nwhich nowhereAtAll\n"
                       "t = which('sum');\ndisp(class(t))\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("  v is a variable.\n  sum is a built-in function (Arithmetic and mathematics).\n"), std::string::npos)
        << r.out;
    // Only the end of the path is compared, since the scratch folder before it differs from run to
    // run.
    EXPECT_NE(r.out.find("/htScript.k\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("/htPoint.k  % htPoint class\n"), std::string::npos) << r.out;
    // The word char comes from disp(class(t)). As it follows the line for nowhereAtAll directly,
    // the call with an output must have printed nothing itself.
    EXPECT_NE(r.out.find("  'nowhereAtAll' was not found.\nchar\n"), std::string::npos) << r.out;
}

// The page names every option with its range, the outputs and the KVD-file, and its examples
// run as they are written.
TEST_F(HelpCommand, TheSaveFunctionHasAPageWhoseExamplesRun) {
    Outcome r = run("help kalvex.io.saveVariablesToScript");
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string& page = r.out;
    for (const char* part : {"Usage", "[inCode, inKvd] = kalvex.io.saveVariablesToScript(...)", "'RegExp', PATTERN",
                             "'SaveMode', MODE", "'Create' (default)", "'Append'", "'Update'", "'KVDFileVersion', V",
                             "'v7.3'", "'MaximumArraySize', N", "1 to 10000, default 1000", "'MaximumNestingLevel', N",
                             "1 to 200, default 20", "'MaximumTextWidth', N", "32 to 256, default 76",
                             "'MultiDimensionalFormat', F", "'RowVector' (default)", "Outputs", "The KVD-file", "Examples"})
        EXPECT_NE(page.find(part), std::string::npos) << part;
    // The 10 is the length of the heading searched for: a space, eight letters and a line break.
    // What remains is the code of the examples up to the end of the page.
    std::string examples = page.substr(page.find(" Examples\n") + 10);
    // After clear the variables are gone, and results runs as a script that the examples must have
    // saved, since the test writes none of that name. The function handle in s.f and the 3 in x(2,
    // 1) therefore prove that the values came back from the file.
    Outcome ran = run(examples + "\nclear\nresults\ndisp(class(s.f))\ndisp(x(2, 1))\n");
    EXPECT_EQ(ran.status, 0) << examples << ran.err;
    EXPECT_NE(ran.out.find("function_handle\n     3\n"), std::string::npos) << ran.out;
}

TEST_F(HelpCommand, ABuiltInFunctionGivesItsUsageLine) {
    Outcome r = run("help zeros\nhelp strjoin");
    EXPECT_EQ(r.status, 0) << r.err;
    // Compares the whole output, so each built-in function gives exactly one indented line, with
    // no blank line between the two answers.
    EXPECT_EQ(r.out, "  zeros(n), zeros(m, n, ...), zeros(..., CLASS): an array of zeros\n"
                     "  strjoin(C), strjoin(C, delimiter): the texts of a cell array joined\n");
}

}  // namespace
