// Listing the caller's workspace and selecting variables by name or pattern.
#include "host/messages.hpp"
#include "host/workspace.hpp"
#include "refhost/core/Array.hpp"
#include "refhost/core/Runtime.hpp"

#include <gtest/gtest.h>

namespace {

using kalvex::Frame;
using kalvex::FrameGuard;
using kalvex::Workspace;

// Tests the two steps that choose the variables to save: WorkspaceSource lists the workspace of
// the current frame, and PatternMatcher turns a names list into indexes into that list. The
// fixture fills a workspace and makes it current for the length of a test. One helper returns the
// selected names, the other the position carried by the exception when an entry selects nothing.
// The last test checks the error built for the user from such an entry.
class Selection : public ::testing::Test {
protected:
    Selection() : guard_(Frame{&ws_, "", ""}) {
        // The names are deliberately not in alphabetical order, so a sorted listing would fail the
        // tests. The frame holds a pointer to ws_, so filling it after the guard is made works.
        for (const char* name : {"beta", "alpha", "alphabet", "gamma", "x1"}) ws_.set(name, vxArray::scalar(1));
    }

    // The names selected by a names list.
    std::vector<std::string> select(bool regexp, std::vector<std::string> names) {
        auto vars = WorkspaceSource(false).getVariables();
        ShallowVariableVector sel = PatternMatcher(regexp, std::move(names)).filterWithValidation(vars, u"/w/s.k");
        // The selection refers to the same list and adds only indexes, so no variables are copied.
        EXPECT_EQ(sel.variables, vars);
        std::vector<std::string> out;
        for (auto i : sel.indexes) out.push_back(sel.variables->at(i).name);
        return out;
    }

    // The position a failing names list reports.
    std::size_t failingPosition(bool regexp, std::vector<std::string> names) {
        try {
            select(regexp, std::move(names));
        } catch (const SaveValidationException& e) {
            return e.position();
        }
        // No entry can have this largest value as its position, so it stands for "nothing failed".
        // Other exceptions, such as the one for a bad expression, pass through.
        return static_cast<std::size_t>(-1);
    }

    // Must stay declared before guard_: it is then built first and destroyed last, and the frame
    // never points to a dead workspace.
    Workspace ws_;
    FrameGuard guard_;
};

using Names = std::vector<std::string>;

TEST_F(Selection, TheSourceListsTheCurrentWorkspaceInOrderWithBorrowedValues) {
    auto vars = WorkspaceSource(false).getVariables();
    ASSERT_EQ(vars->size(), 5u);
    EXPECT_EQ(vars->at(0).name, "beta");
    EXPECT_EQ(vars->at(4).name, "x1");
    // The entry holds the very pointer that find returns, so it is usable only as long as the
    // workspace keeps that variable.
    EXPECT_EQ(vars->at(1).value, ws_.find("alpha"));
}

TEST_F(Selection, ExactNamesAndPatterns) {
    // Results follow the names list first and the workspace order within one pattern. For "^x\d$"
    // and "ma" that gives x1 before gamma, although gamma comes earlier in the workspace. An entry
    // that only finds variables already selected, like the second "alpha", is no error.
    struct Case {
        bool regexp;
        Names names, expected;
    } cases[] = {
        {false, {}, {"beta", "alpha", "alphabet", "gamma", "x1"}},
        {false, {"gamma", "beta"}, {"gamma", "beta"}},               // the names list's order
        {false, {"alpha", "alpha"}, {"alpha"}},                      // no repeats
        {true, {"alpha"}, {"alpha", "alphabet"}},                    // a search, not the whole name
        {true, {"^alpha$"}, {"alpha"}},
        {true, {"^x\\d$", "ma"}, {"x1", "gamma"}},
        {true, {"a$", "^b"}, {"beta", "alpha", "gamma"}},            // beta matches both, once
        {true, {""}, {"beta", "alpha", "alphabet", "gamma", "x1"}},  // the empty pattern matches all
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.names));
        EXPECT_EQ(select(c.regexp, c.names), c.expected);
    }
}

TEST_F(Selection, AnEntryThatSelectsNothingReportsItsPosition) {
    // Positions count from zero, so "nothere" is 1.
    EXPECT_EQ(failingPosition(false, {"alpha", "nothere", "beta"}), 1u);
    EXPECT_EQ(failingPosition(false, {"alph"}), 0u);                // exact names are not prefixes
    EXPECT_EQ(failingPosition(false, {"alpha.*"}), 0u);             // nor patterns
    // "a" matches, "^zz" is the first entry without a match and is reported; "^q" would fail too
    // but comes later.
    EXPECT_EQ(failingPosition(true, {"a", "^zz", "^q"}), 1u);
}

TEST_F(Selection, AnEmptyWorkspaceSelectsNothingWithoutError) {
    Workspace empty;
    // Covers the fixture's frame until the end of the test. Declared after the workspace, it is
    // gone before the workspace is.
    FrameGuard g(Frame{&empty, "", ""});
    // An empty names list means everything, and everything in an empty workspace is nothing, so no
    // error is due.
    EXPECT_TRUE(select(false, {}).empty());
    // A pattern that was asked for must still match something, so even "." fails here.
    EXPECT_EQ(failingPosition(true, {"."}), 0u);
}

TEST_F(Selection, ABadRegularExpressionIsAnErrorNamingThePattern) {
    try {
        // The first pattern is valid, so the error has to name the second one. It is a
        // HostUserError, not the exception that carries a position.
        select(true, {"alpha", "(unclosed"});
        FAIL() << "no error";
    } catch (const HostUserError& e) {
        EXPECT_EQ(e.identifier(), "KALVEX:workspace:InvalidRegexp");
        EXPECT_NE(e.text().find("(unclosed"), std::string::npos) << e.text();
    }
}

TEST(PatternError, TheHostErrorNamesTheNameOrPattern) {
    struct Case {
        bool regexp;
        const char* identifier;
    } cases[] = {{false, "KALVEX:workspace:UndefinedVariable"}, {true, "KALVEX:workspace:NoMatchingVariable"}};
    for (const auto& c : cases) {
        try {
            // The same text serves both cases: with regexp false it is reported as a variable
            // name, otherwise as a pattern. The message must quote it unchanged, special
            // characters included.
            WorkspaceSource::throwKalvexErrorForPattern("^abc[0-9]", c.regexp);
            FAIL() << "no error";
        } catch (const HostUserError& e) {
            EXPECT_EQ(e.identifier(), c.identifier);
            EXPECT_NE(e.text().find("'^abc[0-9]'"), std::string::npos) << e.text();
        }
    }
}

}  // namespace
