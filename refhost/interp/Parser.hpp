// The parser of the Kalvex language: tokens from the Lexer to the syntax tree of Ast.hpp.
#pragma once

#include "refhost/interp/Ast.hpp"
#include "refhost/interp/Lexer.hpp"

#include <deque>
#include <vector>
#include <string>
#include <string_view>

namespace kalvex::interp {

// Raises HostUserError "KALVEX:parse:..." naming file, line and column. At the end of the text
// inside an open block or bracket the identifier is "KALVEX:parse:Incomplete" (the console
// then reads another line).
class Parser {
public:
    // The parser reads the text in place: it must outlive the parser.
    explicit Parser(std::string_view source, std::string fileName = "");

    // Whole text: script statements, then functions.
    std::unique_ptr<Program> parseProgram();

    // Statement by statement (for long scripts): true when only functions or nothing remain.
    bool atScriptEnd();
    StmtPtr parseStatement();
    // A statement that has run and is done with: the parser may fill its nodes anew for a later
    // simple assignment of the same shape instead of making new ones.
    void recycle(StmtPtr done);

    // One expression and nothing else (evaluateExpression, str2func).
    ExprPtr parseSingleExpression();

    // Whether matrices of number literals and simple assignments ("c{3} = 'text';") are read
    // straight from the text (the default) or token by token like all other code.
    void setShortcuts(bool on) { shortcuts_ = on; }

private:
    // References stay valid while further tokens are read ahead (a deque does not move them).
    const Token& peek() {
        if (!ahead_.empty()) return ahead_.front();
        return peek(0);
    }
    const Token& peek(std::size_t k);
    Token take();
    bool accept(Tok k);
    void expect(Tok k, const char* what);
    [[noreturn]] void failAt(const Token& t, const std::string& text);
    [[noreturn]] void unexpected(const Token& t, const char* expected);
    void skipSeparators();
    bool endsStatement(const Token& t) const;
    void finishStatement(Stmt& s);

    Block parseBlock(std::initializer_list<std::string_view> terminators, bool allowFunctionEnd = false);
    StmtPtr parseIf(const Token& kw);
    StmtPtr parseFor(const Token& kw);
    StmtPtr parseWhile(const Token& kw);
    StmtPtr parseSwitch(const Token& kw);
    StmtPtr parseTry(const Token& kw);
    std::shared_ptr<Function> parseFunction(const Token& kw);
    bool bracketIsAssignmentTarget();
    StmtPtr parseMultiAssign();
    void checkTarget(const Expr& e, const Token& at);

    ExprPtr parseExpr();
    ExprPtr parseOrOr();
    ExprPtr parseAndAnd();
    ExprPtr parseOr();
    ExprPtr parseAnd();
    ExprPtr parseComparison();
    ExprPtr parseRange();
    ExprPtr parseAdditive();
    ExprPtr parseMultiplicative();
    ExprPtr parseUnary();
    ExprPtr parsePower();
    ExprPtr parsePowerOperand();
    ExprPtr parsePostfix();
    ExprPtr parsePrimary();
    ExprPtr parseMatrix(Tok close);
    std::vector<ExprPtr> parseArguments(Tok close);
    bool elementBreak(const Token& t);
    ExprPtr tryLiteralMatrix(const Token& open);
    StmtPtr trySimpleAssignment();
    std::size_t nameEndAt(std::size_t at) const;  // nameEnd, remembered for the last offset asked
    bool nextIsOnlyAName() const;  // nothing read ahead, and the text goes on with a name
    // A statement in command syntax read as an expression instead ("a -1" as a - 1).
    ExprPtr commandAsExpression(const Token& command);

    Lexer lex_;
    std::deque<Token> ahead_;  // tokens read ahead
    std::string file_;
    int indexDepth_ = 0;   // inside the arguments of an index or call: 'end' is a value
    int anonymousDepth_ = 0;  // inside the body of an anonymous function
    int blockDepth_ = 0;
    int nesting_ = 0;      // recursion depth of the expression and statement parsers
    friend struct NestingGuard;
    friend struct ChainBudget;
    bool functionsUseEnd_ = false;
    bool shortcuts_ = true;
    std::vector<double> matrixValues_;  // kept from one literal matrix to the next
    StmtPtr spare_;                     // a recycled simple assignment
    mutable std::size_t nameAt_ = std::string_view::npos, nameEnd_ = 0;
};

// The value of a Number, Chars or String node (a null array for other nodes).
vxArray literalValue(const Expr& e);

// Whether a text defines a function (the keyword function where a statement starts), so that
// it must be parsed whole before any of it runs (ScriptFiles.cpp).
bool definesFunctions(std::string_view text);

// The text of an expression in the normal form used for function handles ("x + 1", "a(2:end)").
std::string exprText(const Expr& e);

}  // namespace kalvex::interp
