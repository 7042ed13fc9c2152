// Parsing: operator precedence, the element rules inside brackets, statements, functions and
// parse errors.
#include "host/messages.hpp"
#include "refhost/interp/Parser.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>

using namespace kalvex::interp;
using kalvex::ops::BinaryOp;
using kalvex::ops::UnaryOp;

namespace {


// A matrix of number literals held as its value: the rows, each element in shortest form and
// marked * when it was written NaN or Inf.
std::string literalRows(const Expr& e) {
    const vxSize rows = e.literal.dims()[0], cols = e.literal.dims()[1];
    std::string s;
    for (vxSize r = 0; r < rows; ++r)
        for (vxSize c = 0; c < cols; ++c) {
            // Elements are stored column by column: in a 2 by 3 matrix, row 1 and column 2 (from
            // 0) is element 2 * 2 + 1 = 5.
            const vxSize k = c * rows + r;
            const double v = e.literal.elements<double>()[k];
            char buf[64];
            // The first column of every later row gets a semicolon, other later columns get a
            // comma, and the very first element gets nothing.
            s += r && !c ? ";" : c ? "," : "";
            // to_chars writes no terminating zero, so the text is appended up to the returned
            // pointer. The shortest form of a double fits easily in 64 characters.
            s.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
            // named holds element positions in the same column order as k, not row and column
            // pairs.
            if (std::count(e.named.begin(), e.named.end(), k)) s += "*";
        }
    return s;
}

// A fully bracketed prefix form of the tree.
std::string tree(const Expr& e) {
    // Each pointer is dereferenced without a check, so this must not be given lists that may hold
    // null entries.
    auto list = [](const std::vector<ExprPtr>& xs) {
        std::string s;
        for (std::size_t i = 0; i < xs.size(); ++i) s += (i ? "," : "") + tree(*xs[i]);
        return s;
    };
    switch (e.kind) {
        // The number is shown as written, not as its value, so 1d3 and 1e400 stay recognisable. A
        // folded sign is part of the text, which is why -3 differs from (neg 3).
        case EK::Number: return e.text;
        case EK::Chars: return "'" + e.text + "'";
        case EK::String: return "\"" + e.text + "\"";
        case EK::Colon: return ":";
        case EK::End: return "end";
        // A chain is a base name followed by its index and field steps, applied from left to
        // right.
        case EK::Chain: {
            std::string s = e.text;
            for (const auto& op : e.ops) {
                // The last branch takes whatever is not a parenthesis, brace or plain field: the
                // computed field name, whose expression is args[0].
                if (op.kind == PostOp::Paren) s += "(" + list(op.args) + ")";
                else if (op.kind == PostOp::Brace) s += "{" + list(op.args) + "}";
                else if (op.kind == PostOp::Field) s += "." + op.name;
                else s += ".(" + tree(*op.args[0]) + ")";
            }
            return s;
        }
        case EK::Binary: return "(" + std::string(kalvex::ops::operatorText(e.bop)) + " " + tree(*e.kids[0]) + " " + tree(*e.kids[1]) + ")";
        case EK::Unary: {
            // tr is the plain transpose .' and ctr, the fallback, is the conjugate transpose '.
            const char* u = e.uop == UnaryOp::Negate ? "neg" : e.uop == UnaryOp::Plus ? "pos" : e.uop == UnaryOp::Not ? "not"
                          : e.uop == UnaryOp::Transpose ? "tr" : "ctr";
            return "(" + std::string(u) + " " + tree(*e.kids[0]) + ")";
        }
        case EK::AndAnd: return "(&& " + tree(*e.kids[0]) + " " + tree(*e.kids[1]) + ")";
        case EK::OrOr: return "(|| " + tree(*e.kids[0]) + " " + tree(*e.kids[1]) + ")";
        // The parts stay in source order, so a range has two of them, or three with the step in
        // the middle: 1:2:10 gives (: 1,2,10).
        case EK::Range: return "(: " + list(e.kids) + ")";
        case EK::Matrix:
        case EK::Cell: {
            // A matrix held as a value is printed with the lit mark, so the tests can tell it from
            // one kept as element nodes. This has to come before the walk over rows.
            if (!e.literal.isNull()) return "lit[" + literalRows(e) + "]";
            std::string s = e.kind == EK::Matrix ? "[" : "{";
            for (std::size_t r = 0; r < e.rows.size(); ++r) s += (r ? ";" : "") + list(e.rows[r]);
            return s + (e.kind == EK::Matrix ? "]" : "}");
        }
        case EK::Anonymous: {
            std::string s = "@(";
            for (std::size_t i = 0; i < e.params.size(); ++i) s += (i ? "," : "") + e.params[i];
            return s + ") " + tree(*e.kids[0]);
        }
        case EK::Handle: return "@" + e.text;
    }
    // A node kind that the switch does not cover shows up as a question mark and fails the
    // comparison.
    return "?";
}

std::string parsed(const std::string& src) {
    Parser p(src);
    return tree(*p.parseSingleExpression());
}

TEST(Parser, PrecedenceAndAssociativity) {
    // Unary minus binds looser than a power, so -2 ^ 2 is -(2 ^ 2), yet an exponent may carry its
    // own sign. Powers group from the left: 2 ^ 3 ^ 2 is 8 ^ 2 = 64, not 2 ^ 9. A range binds
    // looser than + and tighter than comparisons. A minus directly before a number literal becomes
    // part of it, but -(3) keeps its operator.
    const std::pair<const char*, const char*> cases[] = {
        {"1 + 2 * 3", "(+ 1 (* 2 3))"},
        {"1 - 2 - 3", "(- (- 1 2) 3)"},
        {"-2 ^ 2", "(neg (^ 2 2))"},
        {"2 ^ -1", "(^ 2 (neg 1))"},
        {"2 ^ 3 ^ 2", "(^ (^ 2 3) 2)"},
        {"a' * b.'", "(* (ctr a) (tr b))"},
        {"-a'", "(neg (ctr a))"},
        {"~a == b", "(== (not a) b)"},
        {"1:n + 1", "(: 1,(+ n 1))"},
        {"1:2:10", "(: 1,2,10)"},
        {"a < b == c", "(== (< a b) c)"},
        {"a | b & c", "(| a (& b c))"},
        {"a || b && c", "(|| a (&& b c))"},
        {"a & b || c | d", "(|| (& a b) (| c d))"},
        {"x .* y ./ z .\\ w", "(.\\ (./ (.* x y) z) w)"},
        {"a:b == c:d", "(== (: a,b) (: c,d))"},
        {"-3", "-3"},
        {"-(3)", "(neg 3)"},
        {"- -3", "(neg -3)"},
    };
    for (const auto& [src, want] : cases) EXPECT_EQ(parsed(src), want) << src;
}

TEST(Parser, WhitespaceInsideBrackets) {
    // Inside brackets, a sign with space before it and none after starts a new element; with space
    // on both sides or on neither it is an operator. Parentheses nested in a matrix switch this
    // off, so f(1 -2) subtracts. A space before ( or { also splits: [a (1)] has two elements and
    // [a(1)] one. A line end after a semicolon, or a semicolon before the closing bracket, adds no
    // empty row.
    const std::pair<const char*, const char*> cases[] = {
        {"[1 -2]", "lit[1,-2]"},
        {"[1 - 2]", "[(- 1 2)]"},
        {"[1-2]", "[(- 1 2)]"},
        {"[1 +2]", "[1,(pos 2)]"},
        {"[1 + 2]", "[(+ 1 2)]"},
        {"[a' b']", "[(ctr a),(ctr b)]"},
        {"[a (1)]", "[a,1]"},
        {"[a(1)]", "[a(1)]"},
        {"[f(1 -2)]", "[f((- 1 2))]"},
        {"[1, 2; 3 4]", "lit[1,2;3,4]"},
        {"[1 2\n3 4]", "lit[1,2;3,4]"},
        {"[1 2;\n 3 4;]", "lit[1,2;3,4]"},
        {"{1, 'a'; [2 3] {4}}", "{1,'a';lit[2,3],{4}}"},
        {"[c{1} c {2}]", "[c{1},c,{2}]"},
        {"{c{1 + 1}}", "{c{(+ 1 1)}}"},
        {"[x(end) x(end-1)]", "[x(end),x((- end 1))]"},
        {"[1 ...\n 2]", "lit[1,2]"},
        {"[-1 -2 -3]", "lit[-1,-2,-3]"},
        {"[a -b]", "[a,(neg b)]"},
        {"[a - b]", "[(- a b)]"},
        {"[1 ~0]", "[1,(not 0)]"},
        {"[1 ~= 0]", "[(~= 1 0)]"},
        {"[]", "[]"},
    };
    for (const auto& [src, want] : cases) EXPECT_EQ(parsed(src), want) << src;
}

// Matrices of number literals are held as their value; anything else keeps its nodes.
TEST(Parser, MatricesOfNumberLiteralsAreHeldAsValues) {
    // The cases that keep their nodes would lose something as plain doubles. 9007199254740993 is
    // 2^53 + 1, which a double rounds to 9007199254740992, and 1e400 would become infinity.
    // Imaginary numbers, d exponents, operators and comments inside the brackets are left to the
    // general path as well. NaN and Inf are held as values, but their positions are remembered.
    const std::pair<const char*, const char*> cases[] = {
        {"[0.5 -1e-7, 3E+2; .25 -0 7]", "lit[0.5,-1e-07,300;0.25,-0,7]"},
        {"[NaN -Inf Inf -NaN]", "lit[nan*,-inf*,inf*,-nan*]"},
        {"[1 2 ...  a comment\n   3]", "lit[1,2,3]"},
        {"[1 2\r\n3 4]", "lit[1,2;3,4]"},
        {"[1 2; 3]", "[1,2;3]"},                      // rows of unequal length: the error comes later
        {"[1i 2]", "[1i,2]"},
        {"[1d3 2]", "[1d3,2]"},
        {"[2.^2 1]", "[(.^ 2 2),1]"},
        {"[1e400 1]", "[1e400,1]"},
        {"[9007199254740993 1]", "[9007199254740993,1]"},  // int64([...]) reads it exactly
        {"[NaNs 1]", "[NaNs,1]"},
        {"[1 % comment\n 2]", "[1;2]"},
        {"@() [1 2]", "@() [1,2]"},                    // the body of a handle keeps its text
    };
    for (const auto& [src, want] : cases) EXPECT_EQ(parsed(src), want) << src;
}

TEST(Parser, IndexingChainsAndHandles) {
    // Inside an index, a bare colon and end are nodes of their own, and end may take part in
    // arithmetic or a range. The body of an anonymous function takes in everything to its right,
    // so @(x) x + 1 is not a sum of a handle and 1.
    const std::pair<const char*, const char*> cases[] = {
        {"a.b(2).c{3}", "a.b(2).c{3}"},
        {"s.(name)(1)", "s.(name)(1)"},
        {"x(:, 1, :)", "x(:,1,:)"},
        {"x(:)", "x(:)"},
        {"x(end, 2:end)", "x(end,(: 2,end))"},
        {"c{end}(end)", "c{end}(end)"},
        {"kalvex.io.saveVariablesToScript('f.k', 'x')", "kalvex.io.saveVariablesToScript('f.k','x')"},
        {"@(x) x + 1", "@(x) (+ x 1)"},
        {"@(x, y) f(x, y{end})", "@(x,y) f(x,y{end})"},
        {"@sin", "@sin"},
        {"@kalvex.io.saveVariablesToScript", "@kalvex.io.saveVariablesToScript"},
        {"f()", "f()"},
    };
    for (const auto& [src, want] : cases) EXPECT_EQ(parsed(src), want) << src;
}

TEST(Parser, NormalTextOfHandles) {
    // Binary operators get one space on each side, while ranges get none. Matrix elements are
    // joined by commas, so reading the text again does not depend on the spacing rule for signs.
    // Written parentheses are kept, since (x + 1) * 2 would otherwise change its meaning, and
    // quotes inside text are doubled again.
    const std::pair<const char*, const char*> cases[] = {
        {"@(x)x+1", "@(x) x + 1"},
        {"@(a,b) a.*b'", "@(a, b) a .* b'"},
        {"@() disp('it''s')", "@() disp('it''s')"},
        {"@(x) [x -x; 1 2]", "@(x) [x, -x; 1, 2]"},
        {"@(v) v(end:-1:1)", "@(v) v(end:-1:1)"},
        {"@(x) (x + 1) * 2", "@(x) (x + 1) * 2"},
    };
    for (const auto& [src, want] : cases) {
        Parser p(src);
        EXPECT_EQ(exprText(*p.parseSingleExpression()), want) << src;
    }
}

TEST(Parser, StatementsAndFunctions) {
    const char* src =
        "x = 1;\n"
        "[a, ~, c] = f(x)\n"
        "if x, y = 2, elseif z y = 3; else y = 4; end\n"
        "for k = 1:3; end\n"
        "switch s\n case {1, 2}\n  t = 1;\n otherwise\n  t = 2;\nend\n"
        "try\n error('a:b', 'c');\ncatch err\n disp(err.message);\nend\n"
        "clear x\n"
        "function r = f(v)\n  r = v;\nend\n"
        "function [p, q] = g(varargin)\n  p = 1; q = 2;\nend\n";
    Parser p(src, "script.k");
    auto prog = p.parseProgram();
    // The two functions at the end are collected apart and do not count as script statements.
    ASSERT_EQ(prog->script.size(), 7u);
    EXPECT_FALSE(prog->functionFile);
    EXPECT_EQ(prog->script[0]->kind, SK::Assign);
    // display is false because a semicolon ends the statement; the next one ends at the line end
    // and is shown.
    EXPECT_FALSE(prog->script[0]->display);
    EXPECT_EQ(prog->script[1]->kind, SK::MultiAssign);
    EXPECT_TRUE(prog->script[1]->display);
    ASSERT_EQ(prog->script[1]->targets.size(), 3u);
    // The ~ target keeps its place as a null entry, so the later targets still line up with their
    // outputs. Code that walks targets has to expect null.
    EXPECT_EQ(prog->script[1]->targets[1], nullptr);
    EXPECT_EQ(prog->script[2]->kind, SK::If);
    // The if and the elseif each have a condition; the else has none and is recorded only by
    // hasElse.
    EXPECT_EQ(prog->script[2]->conds.size(), 2u);
    EXPECT_TRUE(prog->script[2]->hasElse);
    EXPECT_EQ(prog->script[3]->kind, SK::For);
    EXPECT_EQ(prog->script[4]->kind, SK::Switch);
    EXPECT_TRUE(prog->script[4]->hasElse);
    EXPECT_EQ(prog->script[5]->kind, SK::Try);
    EXPECT_EQ(prog->script[5]->name, "err");
    EXPECT_EQ(prog->script[6]->kind, SK::Command);
    ASSERT_EQ(prog->functions.size(), 2u);
    EXPECT_EQ(prog->functions[0]->name, "f");
    EXPECT_EQ(prog->functions[1]->outputs, (std::vector<std::string>{"p", "q"}));
    EXPECT_EQ(prog->functions[1]->params, (std::vector<std::string>{"varargin"}));

    // Function files whose functions do not end with 'end'.
    Parser q("function y = main(x)\ny = helper(x);\nfunction z = helper(x)\nz = x * 2;\n", "main.k");
    auto fp = q.parseProgram();
    // The text starts with a function, so it is a function file; the script above starts with
    // statements.
    EXPECT_TRUE(fp->functionFile);
    ASSERT_EQ(fp->functions.size(), 2u);
    // With no closing end, the next function keyword ends main. A body of one statement shows that
    // helper was not taken into it.
    EXPECT_EQ(fp->functions[0]->body.size(), 1u);
    EXPECT_TRUE(fp->byName.count("helper"));
}

TEST(Parser, ErrorsNameFileLineAndColumn) {
    struct ErrCase {
        const char* source;
        const char* id;
        const char* text;
    };
    // Input that stops inside an open bracket or block is Incomplete, reported one past the last
    // character: "x = [1 2" has 8 characters and fails at column 9. A missing operand, as in "x =
    // 1 +", counts as an unexpected token even at the end of the input. The last case shows that
    // no statement may follow a function that was closed with end.
    const ErrCase cases[] = {
        {"x = 1;\ny = (2 + 3;", "KALVEX:parse:UnexpectedToken", "Error in foo.k at line 2, column 11: Unexpected ';'"},
        {"x = [1 2", "KALVEX:parse:Incomplete", "Error in foo.k at line 1, column 9:"},
        {"if x\n y = 1;\n", "KALVEX:parse:Incomplete", "Error in foo.k at line 3, column 1:"},
        {"x = 1 +", "KALVEX:parse:UnexpectedToken", "Error in foo.k at line 1, column 8:"},
        {"x = )", "KALVEX:parse:UnexpectedToken", "Error in foo.k at line 1, column 5: Unexpected ')'"},
        {"3 = x", "KALVEX:parse:UnexpectedToken", "Error in foo.k at line 1, column 1:"},
        {"x = 1 2", "KALVEX:parse:UnexpectedToken", "Error in foo.k at line 1, column 7:"},
        {"end", "KALVEX:parse:UnexpectedToken", "Error in foo.k at line 1, column 1:"},
        {"function f\nx=1;\nend\ny = 2;", "KALVEX:parse:UnexpectedToken", "line 4, column 1"},
    };
    for (const auto& c : cases) {
        try {
            // The constructor is inside the try as well, so an error raised there would be checked
            // in the same way.
            Parser p(c.source, "/tmp/x/foo.k");
            p.parseProgram();
            ADD_FAILURE() << "no error for " << c.source;
        } catch (const HostUserError& e) {
            EXPECT_EQ(e.identifier(), c.id) << c.source;
            EXPECT_NE(e.text().find(c.text), std::string::npos) << c.source << " gave: " << e.text();
        }
    }
}

}  // namespace

namespace {

TEST(Parser, DeepNestingIsAnErrorNotACrash) {
    // Gives the error identifier, or an empty string when the text parses.
    auto idOf = [](const std::string& src) {
        try {
            Parser p(src);
            p.parseProgram();
        } catch (const HostUserError& e) {
            return e.identifier();
        }
        return std::string();
    };
    // The limit must leave room for nesting of this size: 300 levels still parse.
    EXPECT_EQ(idOf("x = " + std::string(300, '(') + "1" + std::string(300, ')') + ";"), "");
    // The closing brackets are missing too, but the depth limit has to be hit long before the
    // parser could notice that.
    EXPECT_EQ(idOf("x = " + std::string(100000, '(') + "1"), "KALVEX:parse:TooDeep");
    // A long sum has no brackets, but grouping from the left makes its tree one level deeper per
    // operator. Depth must therefore be limited where operators are read in a loop, not only where
    // the parser calls itself.
    std::string chain = "x = 1";
    for (int i = 0; i < 100000; ++i) chain += "+1";
    EXPECT_EQ(idOf(chain), "KALVEX:parse:TooDeep");
    EXPECT_EQ(idOf("x = " + std::string(100000, '-') + "1"), "KALVEX:parse:TooDeep");
    // Each quote after the name is another transpose wrapped around the one before.
    EXPECT_EQ(idOf("x = a" + std::string(100000, '\'')), "KALVEX:parse:TooDeep");
    // Nested blocks are limited as well. None of them is closed, so without the limit this would
    // be reported as Incomplete.
    std::string blocks;
    for (int i = 0; i < 5000; ++i) blocks += "if 1\n";
    EXPECT_EQ(idOf(blocks), "KALVEX:parse:TooDeep");
}

}  // namespace

namespace {

// Deciding whether '[' starts an assignment reads far ahead; tokens held by reference meanwhile
// must stay valid (the sanitizer build checks this).
TEST(Parser, LongLookAheadKeepsTokensValid) {
    // Left without its closing bracket, so that both texts below can append their own ending. With
    // 200 names, the = that settles the question is about 400 tokens away from the opening
    // bracket.
    std::string targets = "[a1";
    for (int i = 2; i <= 200; ++i) targets += ", a" + std::to_string(i);
    const std::string first = targets + "] = f(1);\n" + "x = int64([-92233ee 3 4]);\n[1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17];\n";
    Parser p(first);
    // Whether this text parses or fails does not matter. It is here to run the look-ahead,
    // followed by an odd number form and a matrix that is not an assignment.
    try {
        p.parseProgram();
    } catch (const HostUserError&) {
    }
    const std::string second = targets + "] = f(1);";
    Parser q(second);
    auto prog = q.parseProgram();
    ASSERT_EQ(prog->script.size(), 1u);
    // All 200 targets must arrive in a single statement, so none was lost during the look-ahead.
    EXPECT_EQ(prog->script[0]->targets.size(), 200u);
}

}  // namespace

namespace {

// Every node of an expression with its position, number bits and flags.
std::string withPositions(const Expr& e) {
    std::string s = tree(e) + "@" + std::to_string(e.line) + ":" + std::to_string(e.column);
    if (e.kind == EK::Number) {
        // Comparing the bits tells -0 from 0, which compare equal as numbers, and lets a NaN match
        // itself. memcpy is the well-defined way to read them.
        std::uint64_t bits;
        std::memcpy(&bits, &e.num, sizeof bits);
        s += "#" + std::to_string(bits) + (e.imag ? "i" : "");
    }
    // tree leaves grouping parentheses out, so the flag has to be written separately for a
    // difference to show.
    if (e.parenthesised) s += "()";
    // Every index or field step has its own position, and its arguments are written out with
    // theirs.
    for (const PostOp& op : e.ops) {
        s += " op" + std::to_string(op.kind) + "@" + std::to_string(op.line) + ":" + std::to_string(op.column);
        for (const ExprPtr& a : op.args) s += " [" + withPositions(*a) + "]";
    }
    return s;
}

// One line per statement, for comparing parses as text. Parts that are absent, such as both sides
// of a command, are left out, and a command contributes only its number of words.
std::string statement(const Stmt& st) {
    std::string s = std::to_string(static_cast<int>(st.kind)) + (st.display ? " shown" : "") + " @" +
                    std::to_string(st.line) + ":" + std::to_string(st.column);
    if (st.lhs) s += " lhs " + withPositions(*st.lhs);
    if (st.expr) s += " rhs " + withPositions(*st.expr);
    if (!st.words.empty()) s += " words " + std::to_string(st.words.size());
    return s + "\n";
}

std::string statements(const std::string& src, bool shortcuts) {
    Parser p(src);
    // Must be set before parseProgram, which reads the whole text in one go.
    p.setShortcuts(shortcuts);
    auto prog = p.parseProgram();
    std::string s;
    for (const StmtPtr& st : prog->script) s += statement(*st);
    return s;
}

// Statement by statement, each one handed back to the parser to be filled anew, as scripts run.
std::string recycledStatements(const std::string& src) {
    Parser p(src);
    std::string s;
    while (!p.atScriptEnd()) {
        StmtPtr st = p.parseStatement();
        // The text has to be taken before the statement is handed back, because recycle takes
        // ownership and its storage may be filled anew by the next parse.
        s += statement(*st);
        p.recycle(std::move(st));
    }
    return s;
}

// The three parses of a text (shortcuts on, token by token, recycled statement by statement)
// give the same tree and the same error.
void expectTheParsesAgree(const std::string& text) {
    // On success only tree is set; on failure only error is, since the text built so far is lost
    // with the exception. The error joins identifier and message, so the reported position has to
    // agree too.
    auto attempt = [&](auto parse, std::string& tree, std::string& error) {
        try {
            tree = parse();
        } catch (const HostUserError& e) {
            error = e.identifier() + e.text();
        }
    };
    std::string fast, general, recycled, fastError, generalError, recycledError;
    attempt([&] { return statements(text, true); }, fast, fastError);
    attempt([&] { return statements(text, false); }, general, generalError);
    attempt([&] { return recycledStatements(text); }, recycled, recycledError);
    EXPECT_EQ(fast, general) << text;
    EXPECT_EQ(fastError, generalError) << text;
    EXPECT_EQ(recycledError, fastError) << text;
    // The trees of a recycled run are compared only for texts that parse; for the others the equal
    // errors above are the result.
    if (fastError.empty()) {
        EXPECT_EQ(recycled, fast) << text;
    }
}

// Simple assignments are read straight from the text: the tree, its positions and the
// statements after it are those of the token-by-token parse.
TEST(Parser, SimpleAssignmentsGiveTheTreeOfTheTokenByTokenParse) {
    // The values include ones that are easily altered on a quick path: -0 must keep its sign, 007
    // its text, '' its emptiness, and doubled quotes must be decoded. Near misses matter as much:
    // "x == 1;" begins like an assignment, and in "x = 'a'';" the doubled quote leaves the text
    // open, so the parses must agree on the error.
    const char* cases[] = {
        "x = 0.5;",
        "  x1_b\t=  -12.5e-3 ;\ny = 2;",
        "x = -0;",
        "x = .5; y = 1.; z = 1E+300; w = 007;",
        "c{12} = 'text number 12';",
        "c{2,3} = 'it''s';",
        "c{1} = '';",
        "c{1} = 'caf\xc3\xa9';",
        "s(4).label = 'item 4';\ns(4).value = -3;",
        "s.a.b(2) = 1;",
        "m(2,4,1) = -1e-3;",
        "t(1) = \"str \"\"q\"\"\";",
        "x = 1;  % comment\n\n\n   y = 'a';",
        "c{1} = 'a'; dd{22} = 2;\n   e(3).f = 'x';  gg(4).hh = 5; m(1,2) = 3; m(3,4) = 'z';",
        "if true\n x = 1;\nend\nz = 2;",
        "x = 1; format long\nhold on;",
        // Forms read token by token either way.
        "x = 1",
        "x = 1, y = 2;",
        "x = 1i;",
        "x = 1d3;",
        "x = 1e400;",
        "x = - 1;",
        "x = +1;",
        "x = 1 + 2;",
        "c{k} = 'a';",
        "c {1} = 'a';",
        "c{1.5} = 'a';",
        "c{end} = 'a';",
        "x = 'a'';",
        "s.(f) = 1;",
        "x == 1;",
        "x = y;",
        "x = 1...\n;",
    };
    // All of them in one text as well: recycled statements change shape from one to the next.
    std::string all;
    for (const char* c : cases) all += std::string(c) + "\n";
    std::vector<std::string> texts(std::begin(cases), std::end(cases));
    texts.push_back(all);
    for (const std::string& c : texts) expectTheParsesAgree(c);
}

// Texts pieced together at random from the parts of simple assignments and of the forms that
// look like them: whole, token by token and recycled statement by statement, the trees agree.
TEST(Parser, PiecedTogetherAssignmentsGiveTheSameTreeEveryWay) {
    // The plain names are listed twice, so that keywords, which mostly lead to errors, are drawn
    // in only 2 of 10 picks.
    const char* names[] = {"x", "cc", "s", "m1", "x", "cc", "s", "m1", "end", "if"};
    const char* steps[] = {"", "{1}", "(2)", "(3,4)", ".f", ".f(2)", "{1}.g", "(1).a.b", " {1}", "{k}", "(1,2,3,4,5)"};
    const char* values[] = {"1", "-2.5", "1e3", "'t'", "'it''s'", "\"q\"", "1i", "- 1", "x", "''", "NaN"};
    const char* ends[] = {";\n", ";", "\n", ",", "; % c\n", ";\n\n  ", " ;\n"};
    // A fixed seed makes every run of the same build draw the same texts, so a failure can be
    // repeated.
    std::uint32_t seed = 12345;
    auto pick = [&](std::size_t n) {
        // The product is meant to wrap around, which is well defined for unsigned 32-bit values.
        seed = seed * 1103515245u + 12345u;
        // The upper bits are used because the low bits of such a generator repeat after a short
        // cycle. The result lies in 0 to n - 1, and n must not be 0.
        return static_cast<std::size_t>((seed >> 16) % n);
    };
    for (int round = 0; round < 600; ++round) {
        std::string text;
        // One to eight pieces, so statements also follow one another on a single line or after a
        // comment.
        const std::size_t count = 1 + pick(8);
        for (std::size_t k = 0; k < count; ++k) {
            // About one piece in four is indented and one in three has no spaces around the =,
            // since spacing decides between assignment and command forms and shifts the columns
            // being compared.
            text += std::string(pick(4) == 0 ? "  " : "") + names[pick(std::size(names))] + steps[pick(std::size(steps))] +
                    (pick(3) == 0 ? "=" : " = ") + values[pick(std::size(values))] + ends[pick(std::size(ends))];
        }
        expectTheParsesAgree(text);
    }
}

}  // namespace
