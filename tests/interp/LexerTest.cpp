// Lexing and statement splitting: the context rules of the language.
#include "host/messages.hpp"
#include "refhost/interp/Lexer.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include <string>

using namespace kalvex::interp;

namespace {

// A compact text of the tokens: identifiers and numbers as written, literals quoted, commands as
// CMD(name|word|word), line ends as NL.
std::string summary(const std::string& src) {
    std::string out;
    for (const Token& t : tokenize(src)) {
        std::string s;
        switch (t.kind) {
            // This continue belongs to the loop, so the end token adds neither text nor a trailing
            // space.
            case Tok::EndOfInput: continue;
            case Tok::Newline: s = "NL"; break;
            case Tok::Identifier:
            case Tok::Keyword:
            case Tok::Number: s = t.text; break;
            // t.text is the decoded value, and doubled quotes are not doubled again here. Source
            // 'it''s' therefore shows as 'it's' in the expected texts.
            case Tok::Chars: s = "'" + t.text + "'"; break;
            case Tok::String: s = "\"" + t.text + "\""; break;
            case Tok::Command:
                s = "CMD(" + t.text;
                for (const auto& w : t.words) s += "|" + w;
                s += ")";
                break;
            case Tok::Quote: s = "TR"; break;
            case Tok::DotQuote: s = ".TR"; break;
            // The name comes with one quote character on each side. Cutting the first and last
            // characters turns ';' in quotes into a bare ; for the summary.
            default: s = std::string(kalvex::interp::tokenName(t.kind)); s = s.substr(1, s.size() - 2); break;
        }
        if (!out.empty()) out += " ";
        out += s;
    }
    return out;
}

struct LexCase {
    const char* source;
    const char* tokens;
};

// A quote directly after a name, closing bracket or another transpose is a transpose. After a
// space it opens text only inside [ ] or { }: [a 'b'] has two elements, while x = a '; still
// transposes. A line end is a row break in brackets and braces, and is ignored in parentheses.
TEST(Lexer, ContextRules) {
    // A statement that opens with a name, a space and then a word is a command. An operator with
    // space on both sides makes it an expression, so "a - b" subtracts but "a -1" is a command
    // with the word -1. An assignment, a parenthesis after the space, or a comparison such as "a
    // ==b" also keeps it an expression. In "1.*2" the dot belongs to the operator, not the number.
    // %{ opens a block comment only when alone on its line, and blocks nest.
    const LexCase cases[] = {
        // quote versus transpose
        {"a'", "a TR"},
        {"a''", "a TR TR"},
        {"a.'", "a .TR"},
        {"x = 'it''s';", "x = 'it's' ;"},
        {"[a' b']", "[ a TR b TR ]"},
        {"[a 'b']", "[ a 'b' ]"},
        {"[a' 'b']", "[ a TR 'b' ]"},
        {"x(1)'", "x ( 1 ) TR"},
        {"x = a ';", "x = a TR ;"},
        {"c{1}'", "c { 1 } TR"},
        {"y = \"say \"\"hi\"\"\";", "y = \"say \"hi\"\" ;"},
        {"s = 'a % not a comment';", "s = 'a % not a comment' ;"},
        {"s = 'a ... not a continuation';", "s = 'a ... not a continuation' ;"},
        // numbers
        {"x = 1.5e3 + .5 - 3i + 2.5j", "x = 1.5e3 + .5 - 3i + 2.5j"},
        {"1.*2", "1 .* 2"},
        {"1./x", "1 ./ x"},
        {"2.^x", "2 .^ x"},
        {"1e-3", "1e-3"},
        {"x = -0", "x = - 0"},
        // comments and continuation
        {"x = 1 % comment\ny = 2", "x = 1 NL y = 2"},
        {"x = [1 2 ... comment here\n 3]", "x = [ 1 2 3 ]"},
        {"x = 1 + ...\n  2;", "x = 1 + 2 ;"},
        {"%{\nx = 1\n%}\ny = 2", "NL y = 2"},
        {"%{\n%{\nnested\n%}\nstill comment\n%}\nz", "NL z"},
        {"x = 1 %{ not a block\ny", "x = 1 NL y"},
        // line ends inside brackets: rows in [ ] and { }, ignored in ( )
        {"f(1,\n 2)", "f ( 1 , 2 )"},
        {"[1 2\n 3 4]", "[ 1 2 NL 3 4 ]"},
        // command syntax
        {"clear saveVarsTmp;", "CMD(clear|saveVarsTmp) ;"},
        {"format long", "CMD(format|long)"},
        {"load data.kvd", "CMD(load|data.kvd)"},
        {"hold -on", "CMD(hold|-on)"},
        {"disp 'hello world'", "CMD(disp|hello world)"},
        {"x = 1; clear x y", "x = 1 ; CMD(clear|x|y)"},
        {"kalvex.io.saveVariablesToScript results x", "CMD(kalvex.io.saveVariablesToScript|results|x)"},
        {"s.a = 1", "s . a = 1"},
        {"s.a + 1", "s . a + 1"},
        {"s.a (2)", "s . a ( 2 )"},
        {"a = b", "a = b"},
        {"a == b", "a == b"},
        {"a - b", "a - b"},
        {"a -1", "CMD(a|-1)"},  // an expression when a is a variable as it runs
        {"type /tmp/x.k", "CMD(type|/tmp/x.k)"},
        {"a / 2", "a / 2"},
        {"a /2", "CMD(a|/2)"},
        {"a/2", "a / 2"},
        {"a ./b", "CMD(a|./b)"},
        {"cd ../up", "CMD(cd|../up)"},
        {"a .* b", "a .* b"},
        {"a == b", "a == b"},
        {"a ==b", "a == b"},
        {"a < b", "a < b"},
        {"a <b", "CMD(a|<b)"},
        {"a ~= b", "a ~= b"},
        {"ls *.k", "CMD(ls|*.k)"},
        {"a * b", "a * b"},
        {"disp 5", "CMD(disp|5)"},
        {"disp [1 2]", "CMD(disp|[1|2])"},
        {"a ...\n - b", "a - b"},
        {"a -\nb", "a - NL b"},
        {"a(1) = 2", "a ( 1 ) = 2"},
        {"f (1)", "f ( 1 )"},
        {"if x clear y; end", "if x clear y ; end"},
    };
    for (const auto& c : cases) EXPECT_EQ(summary(c.source), c.tokens) << "source: " << c.source;
}

TEST(Lexer, PositionsAndSpacing) {
    auto toks = tokenize("x = [1 -2];\n  yy = 3");
    // The checks below index up to token 9, so a shorter list has to stop the test here.
    ASSERT_GE(toks.size(), 10u);
    EXPECT_EQ(toks[0].line, 1u);
    EXPECT_EQ(toks[0].column, 1u);
    EXPECT_TRUE(toks[4].is(Tok::Minus));
    // Space before the minus and none after it is what lets a parser read [1 -2] as two elements
    // and [1 - 2] as one.
    EXPECT_TRUE(toks[4].spaceBefore);
    EXPECT_TRUE(toks[4].inMatrix);
    EXPECT_FALSE(toks[5].spaceBefore);
    const Token& yy = toks[9];
    EXPECT_EQ(yy.text, "yy");
    EXPECT_EQ(yy.line, 2u);
    EXPECT_EQ(yy.column, 3u);
    // Offsets count from 0, while lines and columns count from 1. The first line has 11 characters
    // plus its line end, and two spaces follow, which puts yy at offset 14 and column 3.
    EXPECT_EQ(yy.offset, 14u);
    EXPECT_EQ(yy.length, 2u);
}

TEST(Lexer, NumberValues) {
    // Values at the edges of double: 1e400 overflows to infinity instead of failing, and 4.9e-324,
    // the smallest positive double, must not become zero.
    auto toks = tokenize("0.1 1e400 4.9e-324 3i 12");
    EXPECT_EQ(toks[0].number, 0.1);
    EXPECT_TRUE(std::isinf(toks[1].number));
    EXPECT_EQ(toks[2].number, 4.9e-324);
    // The suffix is kept as a flag; number holds only the magnitude, 3.
    EXPECT_TRUE(toks[3].imaginary);
    EXPECT_EQ(toks[3].number, 3.0);
    EXPECT_EQ(toks[4].number, 12.0);
}

TEST(Lexer, ErrorsNameLineAndColumn) {
    // The identifier must match exactly, while where is only a fragment looked for in the message.
    struct ErrCase {
        const char* source;
        const char* id;
        const char* where;
    };
    // For unterminated text the position is that of the opening quote, not of the place where the
    // input ran out.
    const ErrCase cases[] = {
        {"x = 'abc", "KALVEX:parse:UnterminatedText", "line 1, column 5"},
        {"x = 1;\ny = \"abc", "KALVEX:parse:UnterminatedText", "line 2, column 5"},
        {"x = 1 $ 2", "KALVEX:parse:InvalidCharacter", "line 1, column 7"},
    };
    for (const auto& c : cases) {
        try {
            // The message must carry only foo.k, with the folders cut off.
            tokenize(c.source, "/some/folder/foo.k");
            // Reached only when tokenize returns; without it a source that raises no error would
            // pass unnoticed.
            ADD_FAILURE() << "no error for " << c.source;
        } catch (const HostUserError& e) {
            EXPECT_EQ(e.identifier(), c.id) << c.source;
            EXPECT_NE(e.text().find(std::string("Error in foo.k at ") + c.where), std::string::npos) << e.text();
        }
    }
}

TEST(StatementSplitter, SpansLinesAndTerminators) {
    const std::string src =
        "% header comment\n"
        "a = 1; b = 'x;%y', c = [1 2 ...\n"
        "  3];\n"
        "\n"
        "%{\n"
        "block\n"
        "%}\n"
        "d = {1\n"
        "     2}  % trailing\n"
        "clear saveVarsKvd;\n"
        "e = 5";
    SourceLayout lay = splitStatements(src);
    ASSERT_EQ(lay.statements.size(), 6u);
    // end is one past the last character. A closing ; or , belongs to the statement's span, but a
    // line end does not, as texts 1 and 3 show.
    auto text = [&](std::size_t i) {
        const auto& s = lay.statements[i];
        return src.substr(s.begin, s.end - s.begin);
    };
    EXPECT_EQ(text(0), "a = 1;");
    // The ; and % inside the quotes neither end the statement nor start a comment.
    EXPECT_EQ(text(1), "b = 'x;%y',");
    EXPECT_EQ(text(2), "c = [1 2 ...\n  3];");
    // c begins on the second source line, behind a and b, and the continuation carries it to the
    // third.
    EXPECT_EQ(lay.statements[2].firstLine, 2u);
    EXPECT_EQ(lay.statements[2].lastLine, 3u);
    EXPECT_EQ(text(3), "d = {1\n     2}");
    // The trailing comment lies between the brace and the line end, yet the line end is still the
    // terminator.
    EXPECT_EQ(lay.statements[3].terminator, '\n');
    EXPECT_EQ(lay.statements[3].firstLine, 8u);
    EXPECT_EQ(lay.statements[3].lastLine, 9u);
    EXPECT_EQ(text(4), "clear saveVarsKvd;");
    EXPECT_EQ(lay.statements[4].tokens.at(0).kind, Tok::Command);
    EXPECT_EQ(text(5), "e = 5");
    // A statement that ends with the input has terminator 0.
    EXPECT_EQ(lay.statements[5].terminator, 0);
    EXPECT_EQ(lay.statements[5].tokens.at(0).text, "e");

    // Comments are kept apart: the header line, the continuation text, the block, the trailing one.
    ASSERT_EQ(lay.comments.size(), 4u);
    EXPECT_EQ(lay.comments[0].line, 1u);
    // Text after ... is recorded as a comment too, marked as a continuation.
    EXPECT_TRUE(lay.comments[1].continuation);
    EXPECT_TRUE(lay.comments[2].block);
    EXPECT_EQ(lay.comments[2].line, 5u);
    // A block comment runs from its %{ line to its %} line, both included.
    EXPECT_EQ(lay.comments[2].lastLine, 7u);
    // The recorded length stops before the line end.
    EXPECT_EQ(src.substr(lay.comments[3].offset, lay.comments[3].length), "% trailing");
}

}  // namespace
