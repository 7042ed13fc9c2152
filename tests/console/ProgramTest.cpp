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

// Runs the console binary with code from -e, from a file or from standard input, and compares the
// exit status and the text of both streams. runKalvex puts the input in a file, makes the
// fixture's folder current, redirects the output to files there and gathers them in a Result.
// quoteShell carries code with quotes and line breaks through the shell unchanged.
struct Result {
    int status = -1;
    std::string out, err;
};

using testsupport::readFile;

// The shell knows no escape inside single quotes, so a quote in the text closes the string, adds
// an escaped quote and opens the string again: a'b becomes 'a'\''b'.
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
    // The arguments are not quoted here, since they may be several words; callers pass code and
    // paths through quoteShell. Without input the file is empty, so reading standard input ends at
    // once.
    Result runKalvex(const std::string& arguments, const std::string& input = "") {
        std::string binary = std::string(KALVEX_BINARY_DIR) + "/kalvex";
        std::string in = dir.write("stdin.txt", input);
        std::string cmd = "cd " + quoteShell(dir.path()) + " && " + quoteShell(binary) + " " + arguments + " < " +
                          quoteShell(in) + " > out.txt 2> err.txt";
        Result r;
        int rc = std::system(cmd.c_str());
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
    EXPECT_EQ(r.out.rfind("x =", 0), 0u) << r.out;
    EXPECT_EQ(r.out.find("y ="), std::string::npos);
    EXPECT_EQ(r.err, "");
}

TEST_F(Console, UncaughtErrorIsOneLineWithIdentifierAndStatusOne) {
    Result r = runKalvex("-e " + quoteShell("a = 1;\nb = a + nothere;\nc = 3"));
    EXPECT_EQ(r.status, 1);
    // Columns count from 1, which makes the n of nothere the ninth character. The whole stream is
    // compared, so a second line would fail.
    EXPECT_EQ(r.err, "Error at line 2, column 9: Undefined variable or function 'nothere'. [KALVEX:UndefinedFunction]\n");
    EXPECT_EQ(r.out, "");  // c = 3 never ran
}

TEST_F(Console, ScriptFileFindsFunctionsInItsFolder) {
    dir.write("ctTriple.k", "function y = ctTriple(x)\ny = 3 * x;\n");
    dir.write("main.k", "v = ctTriple(4)\nw = v +\n");
    Result bad = runKalvex("main.k");
    EXPECT_EQ(bad.status, 1);
    // "w = v +" has seven characters, so the missing operand is reported at column 8, where the
    // line ends.
    EXPECT_EQ(bad.err.rfind("Error in main.k at line 2, column 8: Unexpected line end", 0), 0u) << bad.err;
    EXPECT_NE(bad.err.find("[KALVEX:parse:"), std::string::npos);

    dir.write("main.k", "v = ctTriple(4)\nw = v + missing;\n");
    Result r = runKalvex(quoteShell(dir.path() + "/main.k"));
    EXPECT_EQ(r.status, 1);
    // The first line has already shown v, because an undefined name is found only when its line
    // runs, unlike the parse error above.
    EXPECT_EQ(r.out.rfind("v =", 0), 0u) << r.out;
    EXPECT_EQ(r.err, "Error in main.k at line 2, column 9: Undefined variable or function 'missing'. [KALVEX:UndefinedFunction]\n");
}

TEST_F(Console, StandardInputIsRunAsAScript) {
    Result r = runKalvex("", "p = 2;\nq = p * 21\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("q =", 0), 0u) << r.out;
    // Standard input has no further line to ask for, so an open bracket at its end is an error.
    Result e = runKalvex("", "p = [1 2\n");
    EXPECT_EQ(e.status, 1);
    EXPECT_NE(e.err.find("[KALVEX:parse:Incomplete]"), std::string::npos) << e.err;
}

TEST_F(Console, WarningsGoToStandardErrorAndExecutionGoesOn) {
    Result probe = runKalvex("-e " + quoteShell("warning('kalvex:test:w', 'careful'); done = 1"));
    EXPECT_EQ(probe.status, 0);
    EXPECT_EQ(probe.err, "Warning: careful [kalvex:test:w]\n");
    EXPECT_EQ(probe.out.rfind("done =", 0), 0u);
}

}  // namespace
}  // namespace kalvex::testing
