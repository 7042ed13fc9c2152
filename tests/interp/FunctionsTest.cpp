// Function files, script files, local functions, handles and the run-time hooks.
#include "Support.hpp"
#include "refhost/core/SearchPath.hpp"

namespace kalvex::testing {
namespace {

// Each test writes small .k files into the fixture's folder, runs language text that calls them,
// and then checks workspace variables or error identifiers. InterpTest supplies the run, var, ws
// and errorOf helpers these tests rely on.
class Functions : public InterpTest {
protected:
    void SetUp() override {
        // GoogleTest calls only the most derived SetUp, so the base one has to be called by hand.
        // The folder is added after it, on top of the state the base prepares.
        InterpTest::SetUp();
        addSearchFolder(dir.path());
    }
    // Constructed together with the fixture, so its path can already be read in SetUp.
    TempFolder dir;
};

TEST_F(Functions, FunctionFileWithLocalFunctionsAndArgumentCounts) {
    // b is filled in only when nargin is below 2, and p is assigned only when a second output is
    // requested, so the calls below reach both sides of each test.
    dir.write("ftAddMul.k",
              "function [s, p] = ftAddMul(a, b)\n"
              "% sums and products\n"
              "if nargin < 2\n  b = 10;\nend\n"
              "s = helper(a, b);\n"
              "if nargout > 1\n  p = a * b;\nend\n"
              "end\n"
              "function r = helper(x, y)\n  r = x + y;\nend\n");
    // ftAddMul(1) takes b = 10 and gives 1 + 10 = 11. In [~, e] the ignored first output still
    // counts towards nargout, so p is computed and e becomes 5 * 6 = 30.
    run("a = ftAddMul(1, 2); b = ftAddMul(1); [c, d] = ftAddMul(3, 4); [~, e] = ftAddMul(5, 6);");
    EXPECT_TRUE(identical(var("a"), vxArray::scalar(3)));
    EXPECT_TRUE(identical(var("b"), vxArray::scalar(11)));
    EXPECT_TRUE(identical(var("c"), vxArray::scalar(7)));
    EXPECT_TRUE(identical(var("d"), vxArray::scalar(12)));
    EXPECT_TRUE(identical(var("e"), vxArray::scalar(30)));
    // The local function is not visible from outside its file.
    EXPECT_EQ(errorOf("helper(1, 2)"), "KALVEX:UndefinedFunction");
    // The signature declares two inputs and two outputs, so a third of either is an error rather
    // than being dropped silently.
    EXPECT_EQ(errorOf("ftAddMul(1, 2, 3)"), "KALVEX:TooManyInputs");
    EXPECT_EQ(errorOf("[a, b, c] = ftAddMul(1, 2);"), "KALVEX:TooManyOutputs");
    // Function calls have their own workspace.
    EXPECT_EQ(ws().find("s"), nullptr);
}

TEST_F(Functions, VariableArgumentsAndOutputs) {
    // varargout grows one cell per requested output. With two outputs the loop stops at k = 2, and
    // the third argument is accepted but unused.
    dir.write("ftVar.k",
              "function varargout = ftVar(varargin)\n"
              "for k = 1:nargout\n  varargout{k} = varargin{k} * 2;\nend\n");
    // Empty values still count as arguments: ftCount('a', {}, []) gives 3, while a call with empty
    // parentheses gives 0.
    dir.write("ftCount.k", "function n = ftCount(varargin)\nn = numel(varargin);\n");
    run("[a, b] = ftVar(1, 2, 3); n0 = ftCount(); n3 = ftCount('a', {}, []);");
    EXPECT_TRUE(identical(var("a"), vxArray::scalar(2)));
    EXPECT_TRUE(identical(var("b"), vxArray::scalar(4)));
    EXPECT_TRUE(identical(var("n0"), vxArray::scalar(0)));
    EXPECT_TRUE(identical(var("n3"), vxArray::scalar(3)));
}

TEST_F(Functions, UnassignedOutputAndRecursion) {
    // y is assigned only for positive x, so an argument of -1 leaves the output unset. That is an
    // error only when the caller wants the value.
    dir.write("ftNoOut.k", "function y = ftNoOut(x)\nif x > 0\n  y = x;\nend\n");
    // The return stops the recursion at n <= 1; without it the last line would call ftFact without
    // end. Each call keeps its own n, which gives 5 * 4 * 3 * 2 * 1 = 120.
    dir.write("ftFact.k", "function r = ftFact(n)\nif n <= 1\n  r = 1;\n  return\nend\nr = n * ftFact(n - 1);\n");
    EXPECT_EQ(errorOf("v = ftNoOut(-1);"), "KALVEX:OutputNotAssigned");
    run("ftNoOut(-1);");  // no output requested: fine
    run("f = ftFact(5);");
    EXPECT_TRUE(identical(var("f"), vxArray::scalar(120)));
}

TEST_F(Functions, ScriptFilesRunInTheCallersWorkspace) {
    dir.write("ftScript.k", "fromScript = base + 1;\nhelperResult = localTwice(fromScript);\n"
                            "function y = localTwice(x)\n  y = 2 * x;\nend\n");
    dir.write("ftUsesScript.k", "function r = ftUsesScript()\nbase = 10;\nftScript;\nr = helperResult;\n");
    // With base = 1 the script sets fromScript = 2, and its local function doubles that to 4.
    run("base = 1; ftScript");
    EXPECT_TRUE(identical(var("fromScript"), vxArray::scalar(2)));
    EXPECT_TRUE(identical(var("helperResult"), vxArray::scalar(4)));
    // Called from a function, the script reads that function's base = 10 and not the 1 set above:
    // 10 + 1 = 11, doubled to 22. helperResult is likewise created in the function's workspace,
    // where r picks it up.
    run("q = ftUsesScript();");
    EXPECT_TRUE(identical(var("q"), vxArray::scalar(22)));
    // run() by path, with or without the extension.
    ws().clear();
    // The workspace was cleared just before, so fromScript = 5 + 1 can come only from this run.
    run("base = 5; run('" + dir.path() + "/ftScript.k');");
    EXPECT_TRUE(identical(var("fromScript"), vxArray::scalar(6)));
}

TEST_F(Functions, ParsesAreCachedUntilTheFileChangesOrIsForgotten) {
    std::string path = dir.write("ftCached.k", "function r = ftCached()\nr = 1;\n");
    run("a = ftCached(); b = ftCached();");
    // The count is taken after the first calls, so the checks below measure only the parses that
    // follow it.
    std::size_t parsed = interp::filesParsed();
    run("c = ftCached();");
    EXPECT_EQ(interp::filesParsed(), parsed);
    dir.write("ftCached.k", "function r = ftCached()\nr = 22;\n");
    run("d = ftCached();");
    EXPECT_TRUE(identical(var("d"), vxArray::scalar(22)));
    EXPECT_EQ(interp::filesParsed(), parsed + 1);
    // The file is unchanged since the last call, so the extra parse counted below is due to
    // forgetFile alone. It takes the function name, without folder or extension.
    Runtime::instance().forgetFile("ftCached");
    run("e = ftCached();");
    EXPECT_EQ(interp::filesParsed(), parsed + 2);
}

TEST_F(Functions, ErrorsInsideFilesNameTheFile) {
    dir.write("ftBroken.k", "function r = ftBroken()\nr = 1;\nq = r + missingThing;\n");
    dir.write("ftSyntax.k", "function r = ftSyntax()\nr = (1 + ;\n");
    std::string text;
    EXPECT_EQ(errorOf("ftBroken();", &text), "KALVEX:UndefinedFunction");
    // Columns count from 1: in "q = r + missingThing;" the unknown name starts at column 9.
    EXPECT_EQ(text, "Error in ftBroken.k at line 3, column 9: Undefined variable or function 'missingThing'.");
    EXPECT_EQ(errorOf("ftSyntax();", &text), "KALVEX:parse:UnexpectedToken");
    // rfind with position 0 matches only at the start of the text, so the wording after the
    // position is left open.
    EXPECT_EQ(text.rfind("Error in ftSyntax.k at line 2, column 10:", 0), 0u) << text;
}

TEST_F(Functions, AnonymousFunctionsCaptureValues) {
    // A handle copies the variables it uses when it is created. f keeps k = 10, so f(1) is 11
    // although k is 100 by then; g is made after the change and returns 100.
    run("k = 10; f = @(x) x + k; k = 100; a = f(1); g = @() k; b = g(); h = @(x, y) x * y; c = h(3, 4);"
        "t = func2str(f);");
    EXPECT_TRUE(identical(var("a"), vxArray::scalar(11)));
    EXPECT_TRUE(identical(var("b"), vxArray::scalar(100)));
    EXPECT_TRUE(identical(var("c"), vxArray::scalar(12)));
    vxArray f = var("f");
    ASSERT_EQ(f.classID(), vxFUNCTION_CLASS);
    EXPECT_EQ(f.data().text(), "@(x) x + k");
}

TEST_F(Functions, HandlesToNamedAndLocalFunctions) {
    // inner is local to its file, yet the returned handle can call it from outside: 5 * 3 = 15.
    dir.write("ftMakeHandle.k", "function h = ftMakeHandle()\nh = @inner;\nend\nfunction y = inner(x)\ny = x * 3;\nend\n");
    Runtime::instance().registerFunction("interpTestNeg", [](CallContext&, std::vector<vxArray>& args) {
        return std::vector<vxArray>{vxArray::scalar(-args.at(0).elements<double>()[0])};
    });
    // c{1}(1) takes the handle out of the cell and calls it within one chain, giving 1 + 1 = 2.
    run("n = @interpTestNeg; a = n(4); h = ftMakeHandle(); b = h(5); c = {@(v) v + 1}; d = c{1}(1);");
    EXPECT_EQ(var("n").data().text(), "@interpTestNeg");
    EXPECT_TRUE(identical(var("a"), vxArray::scalar(-4)));
    EXPECT_TRUE(identical(var("b"), vxArray::scalar(15)));
    EXPECT_TRUE(identical(var("d"), vxArray::scalar(2)));
}

TEST_F(Functions, RuntimeHandleHooks) {
    Runtime& rt = Runtime::instance();
    // offset exists only in this separate workspace, so the result 1 + 5 = 6 shows that the handle
    // captured it from there.
    Workspace w;
    w.set("offset", vxArray::scalar(5));
    vxArray h = rt.makeFunctionHandle("@(x)x+offset", w);
    EXPECT_EQ(h.data().text(), "@(x) x + offset");
    std::vector<vxArray> args{vxArray::scalar(1)};
    auto out = rt.callHandle(h, args, 1);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(identical(out[0], vxArray::scalar(6)));
    // A handle that comes without interpreter data (read from a file) works from its text.
    vxArray bare = vxArray::functionHandle("@(a) a * 2");
    out = rt.callHandle(bare, args, 1);
    EXPECT_TRUE(identical(out.at(0), vxArray::scalar(2)));
    // Files on the search path through the run-time's call.
    dir.write("ftHook.k", "function r = ftHook(x)\nr = x + 100;\n");
    // ftHook.k was written after its folder joined the search path, and the lookup by name still
    // finds it.
    out = callFunction("ftHook", {vxArray::scalar(1)}, 1);
    EXPECT_TRUE(identical(out.at(0), vxArray::scalar(101)));
}

}  // namespace
}  // namespace kalvex::testing

namespace kalvex::testing {
namespace {

// Variables that outlive a single call: globals shared between workspaces, and persistents kept by
// their function.
class SharedVariables : public InterpTest {
protected:
    void SetUp() override {
        InterpTest::SetUp();
        addSearchFolder(dir.path());
    }
    TempFolder dir;
};

TEST_F(SharedVariables, GlobalsAreSharedAndPersistentsSurviveCalls) {
    dir.write("svBump.k", "function svBump()\nglobal svCounter\nsvCounter = svCounter + 1;\n");
    // A persistent variable starts out empty, so isempty is true on the first call only. Three
    // calls then count 1, 2, 3.
    dir.write("svCalls.k",
              "function n = svCalls()\npersistent count\nif isempty(count)\n  count = 0;\nend\ncount = count + 1;\nn = count;\n");
    // Both the caller and svBump declare svCounter global, so two bumps take it from 10 to 12 for
    // the caller as well.
    run("global svCounter\nsvCounter = 10;\nsvBump(); svBump();\nafter = svCounter;");
    EXPECT_TRUE(identical(var("after"), vxArray::scalar(12)));
    run("a = svCalls(); b = svCalls(); c = svCalls();");
    EXPECT_TRUE(identical(var("c"), vxArray::scalar(3)));
    // Without the declaration the name is an ordinary variable of the workspace.
    ws().clear();
    run("svCounter = 1;");
    EXPECT_TRUE(identical(var("svCounter"), vxArray::scalar(1)));
}

}  // namespace
}  // namespace kalvex::testing

namespace kalvex::testing {
namespace {

// Functions that read, print or run files by name, and evalin, which runs text in another
// workspace.
class FileFunctions : public InterpTest {
protected:
    void SetUp() override {
        InterpTest::SetUp();
        addSearchFolder(dir.path());
    }
    TempFolder dir;
};

TEST_F(FileFunctions, FilereadTypeEvalinAndRun) {
    std::string path = dir.write("ffShown.k", "shownValue = 3;\n% it's a comment\n");
    run("t = fileread('" + path + "');");
    EXPECT_TRUE(identical(var("t"), vxArray::charRowUtf8("shownValue = 3;\n% it's a comment\n")));
    // Output printed earlier is dropped, so the search below sees only what type prints.
    output.clear();
    run("type ffShown");
    EXPECT_NE(output.find("shownValue = 3;\n% it's a comment\n"), std::string::npos) << output;
    run("run ffShown");
    EXPECT_TRUE(identical(var("shownValue"), vxArray::scalar(3)));
    // The assignment in evalin lands in the base workspace, which ws() shows, while localOnly ends
    // with the call.
    dir.write("ffSetBase.k", "function ffSetBase()\nevalin('base', 'fromFunction = 7;');\nlocalOnly = 1;\n");
    run("ffSetBase();");
    EXPECT_TRUE(identical(var("fromFunction"), vxArray::scalar(7)));
    EXPECT_EQ(ws().find("localOnly"), nullptr);
    EXPECT_EQ(errorOf("fileread('" + dir.path() + "/none.txt')"), "KALVEX:fileread:FileNotFound");
}

}  // namespace
}  // namespace kalvex::testing
