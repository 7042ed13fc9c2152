// The console's command line and the commands only it has: --version and --help on standard
// output, a script named without ".k", help for a file, a built-in and an unknown name.
#include "tests/console/ConsoleInFolder.hpp"

namespace {

using CommandLine = kalvex::testing::ConsoleInFolder;
using kalvex::testing::Outcome;

// Starts the real kalvex program for each case and checks its exit status together with its two
// output streams, which the fixture keeps apart. Status 0 stands for success, 1 for a script that
// cannot be found and 2 for wrong usage. Files a case needs are written into the scratch folder
// first, and the program runs with that folder as its current one.
TEST_F(CommandLine, VersionAndHelpGoToStandardOutput) {
    Outcome v = kalvex("--version");
    EXPECT_EQ(v.status, 0);
    // Searching backwards from position 0 can match only at the very start, so this checks a
    // prefix and leaves the version number open.
    EXPECT_EQ(v.out.rfind("kalvex ", 0), 0u) << v.out;
    EXPECT_EQ(v.err, "");
    Outcome h = kalvex("--help");
    EXPECT_EQ(h.status, 0);
    EXPECT_NE(h.out.find("usage: kalvex"), std::string::npos) << h.out;
    EXPECT_EQ(h.err, "");
    Outcome bad = kalvex("one two");
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("usage: kalvex"), std::string::npos);
}

TEST_F(CommandLine, TheLibraryComesInAsAPlugin) {
    // x is cleared before saved.k runs, so the 4 that is printed can come only from the script
    // just written. The code sits in single quotes for the shell, hence the double quotes around
    // the file name.
    Outcome withPlugin = kalvex("-e 'x = 4; kalvex.io.saveVariablesToScript(\"saved.k\"); clear x; saved; disp(x)'");
    EXPECT_EQ(withPlugin.status, 0) << withPlugin.err;
    EXPECT_EQ(withPlugin.out, "     4\n");
    // Without the plug-in the console still runs, and says why the function is missing.
    Outcome missing = kalvex("-e 'disp(1)'", "KALVEX_PLUGIN=" + folder + "/none.so");
    EXPECT_EQ(missing.status, 0);
    EXPECT_EQ(missing.out, "     1\n");
    EXPECT_NE(missing.err.find("Warning: the library plug-in was not loaded"), std::string::npos) << missing.err;
    EXPECT_NE(missing.err.find("none.so"), std::string::npos) << missing.err;
}

TEST_F(CommandLine, ScriptNamedWithoutItsExtension) {
    write("tour.k", "disp('toured')\n");
    Outcome r = kalvex("tour");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "toured\n");
    Outcome missing = kalvex("nothere");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("nothere"), std::string::npos) << missing.err;
}

TEST_F(CommandLine, HelpShowsTheOpeningCommentBlock) {
    // Three places for the comment: after the function line, at the top of a script, and none at
    // all. In setup.k the blank line ends the block, so the later comment is not part of the help.
    write("scaled.k", "function y = scaled(x)\n% SCALED multiplies by ten.\n%   y = scaled(x)\ny = 10 * x;\n");
    write("setup.k", "% SETUP prepares the data.\n\nd = 1;\n% not part of the help\n");
    write("bare.k", "d = 2;\n");
    struct Case {
        const char* name;
        std::string expected;
    } cases[] = {
        {"scaled", " SCALED multiplies by ten.\n   y = scaled(x)\n"},
        {"setup", " SETUP prepares the data.\n"},
        {"bare", "has no help comment"},
        {"zeros", "  zeros(n), zeros(m, n, ...)"},
        {"whos", "size, bytes and class"},
        {"noSuchName", "  noSuchName was not found.\n"},
    };
    for (const auto& c : cases) {
        Outcome r = kalvex(std::string("-e 'help ") + c.name + "'");
        // A name without help, or one that is not found, is still answered on standard output with
        // status 0.
        EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
        EXPECT_NE(r.out.find(c.expected), std::string::npos) << c.name << ": " << r.out;
    }
}

}  // namespace
