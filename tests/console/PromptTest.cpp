// The interactive prompt, typed at through a pseudo-terminal: Ctrl-C while code runs and while
// typing, entries over several lines, non-ASCII text, Tab completion and the banner.
#include "Terminal.hpp"
#include "tests/support/ScratchFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace kalvex::testing {
namespace {

// Starts the console on a pseudo-terminal for each test, types keys at it and waits for what it
// shows. waitFor searches only after the last match and then moves its mark on, so waits have to
// follow the order in which the texts appear. The output also holds the echo of the typed keys, so
// tests join the expected word from two pieces, as in ['loo' 'ping'], or look for a line end after
// it.
class Prompt : public ::testing::Test {
protected:
    void SetUp() override {
        // No locale in the environment: the console must still keep UTF-8 input.
        term = std::make_unique<Terminal>(std::string(KALVEX_BINARY_DIR) + "/kalvex", folder,
                                          std::vector<std::pair<std::string, std::string>>{
                                              {"KALVEX_HISTORY", ""}, {"TERM", "dumb"}, {"LANG", ""}, {"LC_ALL", ""}});
        // started() tells only that the fork worked; a console that could not be executed shows up
        // as the wait for the prompt failing.
        ASSERT_TRUE(term->started());
        ASSERT_TRUE(term->waitFor(">> ")) << term->output();
    }
    // Types a line and waits for the next prompt.
    void enter(const std::string& line) {
        term->type(line + "\n");
        ASSERT_TRUE(term->waitFor("\n>> ")) << term->output();
    }
    std::string folder = testsupport::makeScratchFolder("kalvex-prompt");
    std::unique_ptr<Terminal> term;
    void TearDown() override {
        // The terminal goes first: its destructor kills the console and waits for it, and that
        // process has the folder as its current one.
        term.reset();
        testsupport::removeScratchFolder(folder);
    }
};

TEST_F(Prompt, BannerNamesTheVersion) {
    EXPECT_NE(term->output().find("kalvex "), std::string::npos) << term->output();
    EXPECT_NE(term->output().find("help"), std::string::npos);
}

TEST_F(Prompt, CtrlCStopsALoopAndKeepsTheWorkspace) {
    term->type("kept = 41; n = 0; disp(['loo' 'ping']); while true, n = n + 1; end\n");
    // Seeing the word proves that the code is running, so the Ctrl-C byte interrupts the loop and
    // not the typing.
    ASSERT_TRUE(term->waitFor("looping")) << term->output();
    term->type("\x03");
    ASSERT_TRUE(term->waitFor("Interrupted.")) << term->output();
    ASSERT_TRUE(term->waitFor(">> ")) << term->output();
    term->type("disp(kept + 1)\n");
    ASSERT_TRUE(term->waitFor("42")) << term->output();
    // A second interrupt works as well: the request was cleared at the prompt.
    term->type("disp(['run' 'ning']); while true, end\n");
    ASSERT_TRUE(term->waitFor("running")) << term->output();
    term->type("\x03");
    ASSERT_TRUE(term->waitFor("Interrupted.")) << term->output();
    ASSERT_TRUE(term->waitFor(">> "));
    term->type("exit(3)\n");
    EXPECT_EQ(term->exitStatus(), 3) << term->output();
}

TEST_F(Prompt, CtrlCAtThePromptDropsTheTypedLine) {
    term->type("undefinedThing");
    term->type("\x03");
    ASSERT_TRUE(term->waitFor(">> ")) << term->output();
    // The lines of an unfinished entry are dropped too.
    term->type("for k = 1:3\n");
    // This wait holds Ctrl-C back until the console has answered the unfinished for line.
    ASSERT_TRUE(term->waitFor("   ")) << term->output();
    term->type("\x03");
    ASSERT_TRUE(term->waitFor(">> ")) << term->output();
    term->type("disp(['fr' 'esh'])\n");
    ASSERT_TRUE(term->waitFor("fresh\r\n")) << term->output();
    // The echo has a small u, so a capital "Undefined" could come only from an error message,
    // which means the dropped name was never run.
    EXPECT_EQ(term->output().find("Undefined"), std::string::npos) << term->output();
}

TEST_F(Prompt, FunctionsAndBlockCommentsRunToTheirClosingLine) {
    term->type("function y = twice(x)\n");
    term->type("% TWICE doubles its input.\n");
    term->type("y = 2 * x;\n");
    term->type("end\n");
    // The lines above are typed without enter(), as no new main prompt comes until end completes
    // the function.
    ASSERT_TRUE(term->waitFor("\n>> ")) << term->output();
    enter("disp(twice(21))");
    EXPECT_NE(term->output().find("42"), std::string::npos) << term->output();
    enter("help twice");
    EXPECT_NE(term->output().find("TWICE doubles its input."), std::string::npos) << term->output();
    term->type("%{\n");
    term->type("disp('inside the comment')\n");
    term->type("%}\n");
    term->type("disp(['af' 'ter'])\n");
    ASSERT_TRUE(term->waitFor("after\r\n")) << term->output();
    // In the echo the text is followed by a quote and a parenthesis; directly before a line end it
    // could come only from disp.
    EXPECT_EQ(term->output().find("inside the comment\r\n"), std::string::npos) << term->output();
    EXPECT_EQ(term->output().find("Error"), std::string::npos) << term->output();
}

TEST_F(Prompt, NonAsciiTextIsKept) {
    enter("z = \"Zo\u00eb \u4e16\u754c\"; disp(numel(char(z))); disp(z)");
    // The text has 6 UTF-16 units but 11 bytes in UTF-8, so a 6 shows that the characters were
    // decoded.
    EXPECT_NE(term->output().find("     6\r\n"), std::string::npos) << term->output();
    EXPECT_NE(term->output().find("Zo\u00eb \u4e16\u754c\r\n"), std::string::npos) << term->output();
}

TEST_F(Prompt, TabCompletesVariablesFunctionsAndFiles) {
    std::ofstream(folder + "/tourOfFiles.k") << "disp(['script' ' ran'])\n";
    enter("uniqueVariableName = 5;");
    term->type("disp(uniqueVar\t)\n");
    ASSERT_TRUE(term->waitFor("     5\r\n")) << term->output();
    term->type("tourOf\t\n");
    ASSERT_TRUE(term->waitFor("script ran")) << term->output();
    // Completion has to work behind the dots of a qualified name too; the file all.k proves that
    // the completed call ran.
    term->type("kalvex.io.saveVariablesTo\t('all.k'); disp(['sa' 'ved'])\n");
    ASSERT_TRUE(term->waitFor("saved")) << term->output();
    EXPECT_TRUE(std::ifstream(folder + "/all.k").good()) << term->output();
}

}  // namespace
}  // namespace kalvex::testing
