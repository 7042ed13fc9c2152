// The kalvex console program: code from -e, from a file and from standard input; the error line
// and the exit status.
#include "tests/interp/Support.hpp"
#include "tests/support/TextFiles.hpp"

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace kalvex::testing {
namespace {

// Runs the built program through the system shell and compares its exit status, standard output
// and standard error with exact or leading text. Each test writes the scripts it needs into the
// fixture's folder, then calls the fixture's run helper, which feeds standard input from a file
// there, captures both output streams in files beside it and returns them in one record. Those
// files are overwritten by the next run, so a test keeps the returned record rather than rereading
// them. Status 1 is expected after an uncaught error and 2 after a bad option.
struct Result {
    int status = -1;
    std::string out, err;
};

using testsupport::readFile;

// A single quote cannot be escaped inside single quotes, so each one closes the string, adds an
// escaped quote and opens it again: a'b becomes 'a'\''b'. Line feeds pass through unchanged, which
// lets -e code span several lines.
std::string quoteShell(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'') q += "'\\''";
        else q += c;
    }
    return q + "'";
}

class Console : public ::testing::Test {
protected:
    // The arguments go into the command line as they are, so callers must quote code and paths
    // themselves. Empty input still redirects from an empty file, so the program meets end of
    // input instead of waiting on the test runner's own.
    Result runKalvex(const std::string& arguments, const std::string& input = "") {
        std::string binary = std::string(KALVEX_BINARY_DIR) + "/kalvex";
        std::string in = dir.write("stdin.txt", input);
        // The cd comes first because out.txt, err.txt and script names such as main.k are relative
        // to the folder.
        std::string cmd = "cd " + quoteShell(dir.path()) + " && " + quoteShell(binary) + " " + arguments + " < " +
                          quoteShell(in) + " > out.txt 2> err.txt";
        Result r;
        int rc = std::system(cmd.c_str());
        // -1 stands for a shell that could not be started or did not exit normally; no expected
        // status equals it.
        r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
        r.out = readFile(dir.path() + "/out.txt");
        r.err = readFile(dir.path() + "/err.txt");
        return r;
    }
    TempFolder dir;
};

TEST_F(Console, CodeFromTheCommandLine) {
    Result r = runKalvex("-e " + quoteShell("x = 1 + 1, y = 3;"));
    EXPECT_EQ(r.status, 0) << r.err;
    // rfind with position 0 can match only at the start, so this tests a prefix.
    EXPECT_EQ(r.out.rfind("x =", 0), 0u) << r.out;
    EXPECT_EQ(r.out.find("y ="), std::string::npos);
    EXPECT_EQ(r.err, "");
}

TEST_F(Console, UncaughtErrorIsOneLineWithIdentifierAndStatusOne) {
    Result r = runKalvex("-e " + quoteShell("a = 1;\nb = a + nothere;\nc = 3"));
    EXPECT_EQ(r.status, 1);
    // Columns count from 1: in "b = a + nothere;" the name begins at the ninth character.
    EXPECT_EQ(r.err, "Error at line 2, column 9: Undefined variable or function 'nothere'. [KALVEX:UndefinedFunction]\n");
    EXPECT_EQ(r.out, "");  // c = 3 never ran
}

TEST_F(Console, ScriptFileFindsFunctionsInItsFolder) {
    dir.write("ctTriple.k", "function y = ctTriple(x)\ny = 3 * x;\n");
    dir.write("main.k", "v = ctTriple(4)\nw = v +\n");
    Result bad = runKalvex("main.k");
    EXPECT_EQ(bad.status, 1);
    // "w = v +" has seven characters, so the line end is reported at column 8.
    EXPECT_EQ(bad.err.rfind("Error in main.k at line 2, column 8: Unexpected line end", 0), 0u) << bad.err;
    EXPECT_NE(bad.err.find("[KALVEX:parse:"), std::string::npos);

    dir.write("main.k", "v = ctTriple(4)\nw = v + missing;\n");
    // Started by its full path this time, yet the message names only main.k.
    Result r = runKalvex(quoteShell(dir.path() + "/main.k"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.rfind("v =", 0), 0u) << r.out;
    EXPECT_EQ(r.err, "Error in main.k at line 2, column 9: Undefined variable or function 'missing'. [KALVEX:UndefinedFunction]\n");
}

TEST_F(Console, StandardInputIsRunAsAScript) {
    Result r = runKalvex("", "p = 2;\nq = p * 21\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("q =", 0), 0u) << r.out;
    Result e = runKalvex("", "p = [1 2\n");
    EXPECT_EQ(e.status, 1);
    EXPECT_NE(e.err.find("[KALVEX:parse:Incomplete]"), std::string::npos) << e.err;
}

TEST_F(Console, StandardInputRunsEntryByEntryAsTyped) {
    // A syntax error ends its own entry only: what comes before and after it runs.
    Result r = runKalvex("", "disp(1)\nx = 1 +* 2\ndisp(3)\n");
    // The failed entry decides the status even though the last entry succeeds, and its error line
    // counts from the start of the input, not of the entry.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "     1\n     3\n");
    EXPECT_EQ(r.err, "Error at line 2, column 8: Unexpected '*'; expected an expression. [KALVEX:parse:UnexpectedToken]\n");
    // A function definition followed by code that calls it, and a block over several lines.
    Result f = runKalvex("", "function y = ctTwice(x)\n  y = 2 * x;\nend\ndisp(ctTwice(3))\nif true\n  disp(4)\nend\n");
    EXPECT_EQ(f.status, 0) << f.err;
    EXPECT_EQ(f.out, "     6\n     4\n");
}

TEST_F(Console, AnErrorInsideFunctionsNamesTheCallsItLeft) {
    dir.write("ctSquare.k", "function y = ctSquare(x)\n  y = x.^2;\nend\n");
    dir.write("ctOuter.k", "function r = ctOuter(a)\n  r = helper(a);\nend\nfunction r = helper(a)\n  r = ctSquare();\nend\n");
    dir.write("ctMain.k", "v = 1;\nctOuter(v)\n");
    Result r = runKalvex("ctMain.k");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "Error in ctSquare.k at line 2, column 7: Not enough input arguments. [KALVEX:NotEnoughInputs]\n"
              "Error in ctSquare (line 2)\n"
              "Error in ctOuter>helper (line 5)\n"
              "Error in ctOuter (line 2)\n"
              "Error in ctMain (line 2)\n");
    // A caught error carries the same calls, by function name, innermost first.
    Result caught = runKalvex("-e " + quoteShell("try, ctOuter(1); catch e, for k = 1:numel(e.stack), "
                                                 "fprintf('%s:%d ', e.stack(k).name, e.stack(k).line); end, "
                                                 "disp(size(e.stack, 1)), end"));
    EXPECT_EQ(caught.status, 0) << caught.err;
    // Three calls and no script entry, since this code comes from -e.
    EXPECT_EQ(caught.out, "ctSquare:2 ctOuter>helper:5 ctOuter:2      3\n");
    // An error outside any function has no calls to show.
    Result top = runKalvex("-e " + quoteShell("try, error('a:b', 'no'); catch e, disp(size(e.stack)), end"));
    EXPECT_EQ(top.out, "     0     1\n") << top.err;
}

TEST_F(Console, AnUnknownOptionIsReportedWithTheUsage) {
    Result r = runKalvex("--bogus");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind("kalvex: unknown option '--bogus'\nusage: kalvex", 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
}

TEST_F(Console, MessagesSendNoControlCharactersToTheTerminal) {
    // A warning and an error whose texts hold an escape sequence, a C1 control and a bell: each is
    // shown as text; line feeds and non-ASCII letters stay.
    Result r = runKalvex("-e " + quoteShell("warning('a:b', ['x' char(27) ']0;T' char(7) char(155) 'ü' newline 'y']); "
                                            "error(['bad' char(27) '[2J'])"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Warning: x\\x1B]0;T\\x07\\u009B\u00fc\ny [a:b]\nError: bad\\x1B[2J\n");
}

TEST_F(Console, WarningsGoToStandardErrorAndExecutionGoesOn) {
    Result probe = runKalvex("-e " + quoteShell("warning('kalvex:test:w', 'careful'); done = 1"));
    EXPECT_EQ(probe.status, 0);
    EXPECT_EQ(probe.err, "Warning: careful [kalvex:test:w]\n");
    EXPECT_EQ(probe.out.rfind("done =", 0), 0u);
}

}  // namespace
}  // namespace kalvex::testing
