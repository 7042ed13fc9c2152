// The parser of the Kalvex language: statements, expressions and programs from tokens.
#include "refhost/interp/Parser.hpp"

#include "host/messages.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

namespace kalvex::interp {

using ops::BinaryOp;
using ops::UnaryOp;

namespace {

// Takes only kind, line and column; the caller fills the rest. Some callers move the position
// afterwards: parseRange and the transposes in parsePostfix set it to that of their left operand.
ExprPtr makeExpr(EK k, const Token& at) {
    auto e = std::make_unique<Expr>();
    e->kind = k;
    e->line = at.line;
    e->column = at.column;
    return e;
}

// How a token is named in an error message. Kinds without their own wording fall back to
// tokenName.
std::string shown(const Token& t) {
    switch (t.kind) {
        case Tok::Identifier:
        case Tok::Keyword: return "'" + t.text + "'";
        case Tok::Number: return "number " + t.text;
        case Tok::Chars: return "char literal";
        case Tok::String: return "string literal";
        case Tok::Command: return "command '" + t.text + "'";
        default: return tokenName(t.kind);
    }
}

}  // namespace

// Bounds the recursion of the parser, and with it the depth of the tree, so that neither parsing
// nor evaluating nor destroying a tree can exhaust the stack.
constexpr int kMaxNesting = 2000;

// Counts one level of recursion for as long as it lives. Level 2000 is still accepted, the next
// one raises.
struct NestingGuard {
    NestingGuard(Parser& p, const Token& at) : parser(p) {
        if (++parser.nesting_ > kMaxNesting) {
            // A constructor that throws gets no destructor call, so the level is given back by
            // hand here.
            --parser.nesting_;
            raiseAt("KALVEX:parse:TooDeep", parser.file_, at.line, at.column, "The code is nested too deeply.");
        }
    }
    ~NestingGuard() { --parser.nesting_; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;
    Parser& parser;
};

// Each step of a left-associative chain deepens the tree by one: it counts against the same bound.
struct ChainBudget {
    // Creating the budget costs nothing; only step() counts. In "a + b + c" parseAdditive takes
    // two steps, one for each '+', and both are given back when it returns, so chains that stand
    // side by side do not add up.
    explicit ChainBudget(Parser& p) : parser(p) {}
    void step(const Token& at) {
        ++parser.nesting_;
        // Counted before the bound is tested: the budget is fully constructed here, so its
        // destructor runs if the raise below happens and must give this step back too.
        ++steps;
        if (parser.nesting_ > kMaxNesting)
            raiseAt("KALVEX:parse:TooDeep", parser.file_, at.line, at.column, "The code is nested too deeply.");
    }
    ~ChainBudget() { parser.nesting_ -= steps; }
    ChainBudget(const ChainBudget&) = delete;
    ChainBudget& operator=(const ChainBudget&) = delete;
    Parser& parser;
    int steps = 0;
};

// The source is only viewed, not copied: the text must stay alive as long as the parser does.
Parser::Parser(std::string_view source, std::string fileName) : lex_(source, fileName), file_(std::move(fileName)) {}

// Looks k tokens ahead (0 is the next one), reading from the lexer only what is not buffered yet.
// The reference points into ahead_ and is dead once that token is taken, so callers that need the
// token later copy it first.
const Token& Parser::peek(std::size_t k) {
    while (ahead_.size() <= k) ahead_.push_back(lex_.next());
    return ahead_[k];
}

Token Parser::take() {
    // With nothing buffered the token bypasses the queue, so ahead_ stays empty. tryLiteralMatrix
    // depends on that, because it reads the text from the lexer's own position.
    if (ahead_.empty()) return lex_.next();
    Token t = std::move(ahead_.front());
    ahead_.pop_front();
    return t;
}

bool Parser::accept(Tok k) {
    if (peek().kind != k) return false;
    take();
    return true;
}

// Never returns. The identifier tells text that merely stops too early from text that is wrong:
// "if x" at the end of the input is Incomplete because a block is open, while "x =" is
// UnexpectedToken because nothing is.
void Parser::failAt(const Token& t, const std::string& text) {
    bool incomplete = t.kind == Tok::EndOfInput && (blockDepth_ > 0 || t.depth > 0 || indexDepth_ > 0);
    raiseAt(incomplete ? "KALVEX:parse:Incomplete" : "KALVEX:parse:UnexpectedToken", file_, t.line, t.column, text);
}

// Never returns, and callers rely on it: several switch cases, in finishStatement and parsePrimary
// for example, end in this call without a break.
void Parser::unexpected(const Token& t, const char* expected) {
    std::string text = "Unexpected " + shown(t);
    if (expected && *expected) text += std::string("; expected ") + expected;
    failAt(t, text + ".");
}

// Requires the next token to be k and drops it. On a mismatch it raises at the offending token,
// with what as the description of the expected one.
void Parser::expect(Tok k, const char* what) {
    if (peek().kind != k) unexpected(peek(), what);
    take();
}

// Takes any run of line ends, ';' and ','. It has to peek, so a token is buffered afterwards even
// when nothing was skipped, and shortcuts that need an empty ahead_ no longer apply.
void Parser::skipSeparators() {
    for (;;) {
        Tok k = peek().kind;
        if (k == Tok::Newline || k == Tok::Semicolon || k == Tok::Comma) take();
        else break;
    }
}

// Used by parseTry to tell a lone name after catch from the start of a statement. The end of the
// text counts as an end.
bool Parser::endsStatement(const Token& t) const {
    return t.kind == Tok::Newline || t.kind == Tok::Semicolon || t.kind == Tok::Comma || t.kind == Tok::EndOfInput;
}

// Reads the terminator and sets display from it: only ';' turns display off. The end of the input
// and a block keyword end the statement too but stay unread.
void Parser::finishStatement(Stmt& s) {
    const Token& t = peek();
    switch (t.kind) {
        case Tok::Semicolon: s.display = false; take(); break;
        case Tok::Comma:
        case Tok::Newline: s.display = true; take(); break;
        case Tok::EndOfInput: s.display = true; break;
        case Tok::Keyword:
            // "if c, x = 1, end" style lines end a statement at a block keyword as well.
            if (t.text == "end" || t.text == "else" || t.text == "elseif" || t.text == "case" ||
                t.text == "otherwise" || t.text == "catch") {
                s.display = true;
                // The keyword is not taken: the parseBlock that called parseStatement has to see
                // it as its own terminator.
                break;
            }
            unexpected(t, "the end of the statement");
        default: unexpected(t, "the end of the statement");
    }
}

// ---- programs and statements -----------------------------------------------------------------

bool Parser::atScriptEnd() {
    // A name next (not read yet): no separators to skip, and the script goes on unless it is
    // the keyword function (a keyword is no name).
    if (nextIsOnlyAName()) return false;
    skipSeparators();
    const Token& t = peek();
    // A function definition ends the script part; parseProgram goes on with the functions from
    // there.
    return t.kind == Tok::EndOfInput || t.isKeyword("function");
}

// Reads the script statements first, then function definitions up to the end of the text. Either
// part may be empty.
std::unique_ptr<Program> Parser::parseProgram() {
    auto prog = std::make_unique<Program>();
    prog->file = file_;
    skipSeparators();
    // Decided by the first token after leading separators, before any statement is read: a file
    // with script code ahead of its functions is not a function file.
    prog->functionFile = peek().isKeyword("function");
    while (!atScriptEnd()) prog->script.push_back(parseStatement());
    for (;;) {
        skipSeparators();
        const Token& t = peek();
        if (t.kind == Tok::EndOfInput) break;
        if (!t.isKeyword("function")) {
            // Script code after local functions is not allowed.
            unexpected(t, "a function definition");
        }
        Token kw = take();
        auto fn = parseFunction(kw);
        // The first definition of a name keeps its place in byName, while functions lists every
        // definition in source order. The pointer is shared, and it has to be copied here before
        // the next line moves it away.
        if (!prog->byName.count(fn->name)) prog->byName[fn->name] = fn;
        prog->functions.push_back(std::move(fn));
    }
    return prog;
}

// Reads statements until one of the terminators is next and leaves that keyword unread, so the
// caller takes it and can see which one it was. With allowFunctionEnd the end of the text or the
// next function also closes the block, as functions may be written without 'end'.
Block Parser::parseBlock(std::initializer_list<std::string_view> terminators, bool allowFunctionEnd) {
    Block b;
    for (;;) {
        skipSeparators();
        const Token& t = peek();
        if (t.kind == Tok::EndOfInput) {
            if (allowFunctionEnd) return b;
            // The callers raise blockDepth_ before they read a block, so failAt reports this as
            // Incomplete.
            failAt(t, "The block has no 'end'.");
        }
        // A keyword that does not close this block, such as "else" in a for body, falls through to
        // parseStatement, which either starts a nested statement with it or rejects it.
        if (t.kind == Tok::Keyword) {
            for (auto term : terminators)
                if (t.text == term) return b;
            if (t.text == "function") {
                if (allowFunctionEnd) return b;
                failAt(t, "A function cannot be defined inside a block.");
            }
        }
        b.push_back(parseStatement());
    }
}

// Reads one statement with its terminator. trySimpleAssignment gets the first chance; null from it
// means that the statement is parsed from tokens below, and a statement it returns is passed on
// without finishStatement.
StmtPtr Parser::parseStatement() {
    if (ahead_.empty())
        if (StmtPtr simple = trySimpleAssignment()) return simple;
    const Token& t = peek();
    NestingGuard guard(*this, t);
    if (t.kind == Tok::Keyword) {
        // Taken by value: t refers to the buffered token and is dead from here on, while k refers
        // to kw, which lives until the statement is done.
        Token kw = take();
        const std::string& k = kw.text;
        if (k == "if") return parseIf(kw);
        if (k == "for" || k == "parfor") return parseFor(kw);
        if (k == "while") return parseWhile(kw);
        if (k == "switch") return parseSwitch(kw);
        if (k == "try") return parseTry(kw);
        auto s = std::make_unique<Stmt>();
        s->line = kw.line;
        s->column = kw.column;
        if (k == "break") s->kind = SK::Break;
        else if (k == "continue") s->kind = SK::Continue;
        else if (k == "return") s->kind = SK::Return;
        else if (k == "global" || k == "persistent") {
            // Names are read while identifiers follow, so "global a b" gives two words. A comma
            // ends the statement: in "global a, b" the b is a statement of its own.
            s->kind = k == "global" ? SK::Global : SK::Persistent;
            while (peek().kind == Tok::Identifier) s->words.push_back(take().text);
        } else {
            // Reached by keywords that cannot start a statement here, such as an "end" or "else"
            // with no open block.
            failAt(kw, "Unexpected keyword '" + k + "'.");
        }
        finishStatement(*s);
        return s;
    }
    if (t.kind == Tok::Identifier)
        if (StmtPtr simple = trySimpleAssignment()) return simple;
    auto s = std::make_unique<Stmt>();
    s->line = t.line;
    s->column = t.column;
    if (t.kind == Tok::Command) {
        Token c = take();
        s->kind = SK::Command;
        s->name = c.text;
        s->words = std::move(c.words);
        // "a -1" can be a command with the word "-1" or a subtraction. Which one holds depends on
        // whether a is a variable when the statement runs, so both readings are kept: words for
        // the command and expr for the expression.
        if (lex_.commandStartsWithOperator(c)) {
            try {
                s->expr = commandAsExpression(c);
            } catch (const HostUserError& e) {
                // Not an expression ("a -b c"): an error only if the name is a variable as it runs.
                const bool incomplete = e.identifier() == "KALVEX:parse:Incomplete";
                // The second reading sees the text only up to the end of the command, so "a -(b"
                // looks Incomplete to it. Further lines would not be part of the command, hence
                // the identifier is changed to UnexpectedToken and the text kept.
                s->asExpressionError = std::make_shared<const HostUserError>(
                    incomplete ? HostUserError("KALVEX:parse:UnexpectedToken", e.text()) : e);
            }
        }
        finishStatement(*s);
        return s;
    }
    // The test only peeks, so when it says no, the tokens it looked at remain buffered and the
    // matrix is parsed token by token, not by tryLiteralMatrix.
    if (t.kind == Tok::LBracket && bracketIsAssignmentTarget()) {
        auto m = parseMultiAssign();
        // parseMultiAssign makes its own node and sets no position; the one of the '[' was noted
        // in s.
        m->line = s->line;
        m->column = s->column;
        finishStatement(*m);
        return m;
    }
    // A copy, because parseExpr takes the token and checkTarget may still need its position for
    // the message.
    Token first = t;
    ExprPtr e = parseExpr();
    // The left side is read as an ordinary expression and judged only when '=' follows. The right
    // side is one expression, so in "a = b = c" the second '=' is refused by finishStatement.
    if (peek().kind == Tok::Assign) {
        checkTarget(*e, first);
        take();
        s->kind = SK::Assign;
        s->lhs = std::move(e);
        s->expr = parseExpr();
    } else {
        s->kind = SK::Expression;
        s->expr = std::move(e);
    }
    finishStatement(*s);
    return s;
}

// Assignable means a bare name or a name with subscripts and fields, which is what a Chain node
// holds: "x", "x(2).f". "(x)", "x'" and "5" are refused.
void Parser::checkTarget(const Expr& e, const Token& at) {
    if (e.kind != EK::Chain || e.parenthesised) failAt(at, "The left side of '=' is not something that can be assigned to.");
}

// Expects '[' as the next token and decides, without taking anything, whether "[...]" is followed
// by '='. In "[a, b(1)] = f" the level goes 1, 2, 1, 0, and the token after the closing ']' is
// looked at. "[a] == b" is no target, since "==" is a token of its own.
bool Parser::bracketIsAssignmentTarget() {
    int level = 0;
    for (std::size_t k = 0;; ++k) {
        const Token& t = peek(k);
        switch (t.kind) {
            case Tok::EndOfInput: return false;
            case Tok::LBracket:
            case Tok::LParen:
            case Tok::LBrace: ++level; break;
            case Tok::RBracket:
            case Tok::RParen:
            case Tok::RBrace:
                if (--level == 0) return peek(k + 1).kind == Tok::Assign;
                break;
            case Tok::Newline:
            case Tok::Semicolon:
                // A row break directly inside the outer bracket means a matrix: targets stand in
                // one row. Deeper breaks are ignored.
                if (level == 1) return false;
                break;
            default: break;
        }
    }
}

// Called after bracketIsAssignmentTarget said yes. Commas between targets are optional, so "[a b]"
// and "[a, b]" give the same list.
StmtPtr Parser::parseMultiAssign() {
    auto s = std::make_unique<Stmt>();
    s->kind = SK::MultiAssign;
    take();  // [
    for (;;) {
        const Token& t = peek();
        if (t.kind == Tok::Comma) {
            take();
            continue;
        }
        if (t.kind == Tok::RBracket) {
            take();
            break;
        }
        if (t.kind == Tok::Tilde) {
            take();
            // A null target keeps the place of an output that is thrown away: "[~, i]" gives two
            // targets, the first one null. Code that walks targets has to allow for it.
            s->targets.push_back(nullptr);
            continue;
        }
        Token first = t;
        // parsePostfix reads a name with its subscripts and fields but no binary operator, which
        // is all a target may consist of.
        ExprPtr e = parsePostfix();
        checkTarget(*e, first);
        s->targets.push_back(std::move(e));
    }
    if (s->targets.empty()) failAt(peek(), "A multiple assignment needs at least one target.");
    expect(Tok::Assign, "'='");
    s->expr = parseExpr();
    return s;
}

// conds and blocks run in parallel: blocks[i] belongs to conds[i], and the else part is held
// apart. "if a, x, elseif b, y, else, z, end" gives two conditions, two blocks and an elseBlock.
StmtPtr Parser::parseIf(const Token& kw) {
    auto s = std::make_unique<Stmt>();
    s->kind = SK::If;
    s->line = kw.line;
    s->column = kw.column;
    // Raised before the condition is read, so text that stops inside the condition counts as
    // Incomplete too.
    ++blockDepth_;
    s->conds.push_back(parseExpr());
    s->blocks.push_back(parseBlock({"elseif", "else", "end"}));
    for (;;) {
        // parseBlock returns only in front of one of the terminators it was given, so this is
        // "elseif", "else" or "end". After an else only "end" is possible; a further else is
        // refused inside parseBlock as an unexpected keyword.
        Token t = take();
        if (t.text == "elseif") {
            s->conds.push_back(parseExpr());
            s->blocks.push_back(parseBlock({"elseif", "else", "end"}));
        } else if (t.text == "else") {
            s->hasElse = true;
            s->elseBlock = parseBlock({"end"});
        } else {
            break;  // end
        }
    }
    --blockDepth_;
    finishStatement(*s);
    return s;
}

// Serves parfor as well; the node does not record which keyword was written.
StmtPtr Parser::parseFor(const Token& kw) {
    auto s = std::make_unique<Stmt>();
    s->kind = SK::For;
    s->line = kw.line;
    s->column = kw.column;
    ++blockDepth_;
    bool paren = false;
    // The header may stand in parentheses, "for (k = 1:3)". The '(' is remembered so that the ')'
    // is demanded after the range.
    if (peek().kind == Tok::LParen) {
        paren = true;
        take();
    }
    Token first = peek();
    if (first.kind != Tok::Identifier) unexpected(first, "a loop variable");
    s->lhs = parsePostfix();
    checkTarget(*s->lhs, first);
    expect(Tok::Assign, "'='");
    s->expr = parseExpr();
    if (paren) expect(Tok::RParen, "')'");
    s->body = parseBlock({"end"});
    // Takes the "end" that parseBlock left unread.
    take();
    --blockDepth_;
    finishStatement(*s);
    return s;
}

StmtPtr Parser::parseWhile(const Token& kw) {
    auto s = std::make_unique<Stmt>();
    s->kind = SK::While;
    s->line = kw.line;
    s->column = kw.column;
    ++blockDepth_;
    s->expr = parseExpr();
    s->body = parseBlock({"end"});
    take();
    --blockDepth_;
    finishStatement(*s);
    return s;
}

// Like parseIf, conds[i] goes with blocks[i], and the otherwise part is held in elseBlock.
StmtPtr Parser::parseSwitch(const Token& kw) {
    auto s = std::make_unique<Stmt>();
    s->kind = SK::Switch;
    s->line = kw.line;
    s->column = kw.column;
    ++blockDepth_;
    s->expr = parseExpr();
    for (;;) {
        // The line end after the switch expression has to go before the first case; anything but
        // case, otherwise or end at this point is an error.
        skipSeparators();
        const Token& t = peek();
        if (t.isKeyword("case")) {
            take();
            s->conds.push_back(parseExpr());
            s->blocks.push_back(parseBlock({"case", "otherwise", "end"}));
        } else if (t.isKeyword("otherwise")) {
            take();
            s->hasElse = true;
            // "case" is among the terminators, so a case written after otherwise is still read and
            // added to conds.
            s->elseBlock = parseBlock({"case", "otherwise", "end"});
        } else if (t.isKeyword("end")) {
            take();
            break;
        } else if (t.kind == Tok::EndOfInput) {
            failAt(t, "The switch has no 'end'.");
        } else {
            unexpected(t, "'case', 'otherwise' or 'end'");
        }
    }
    --blockDepth_;
    finishStatement(*s);
    return s;
}

// body is the guarded part; hasElse tells whether there is a catch, elseBlock is its code and name
// the variable for the error, if one is given.
StmtPtr Parser::parseTry(const Token& kw) {
    auto s = std::make_unique<Stmt>();
    s->kind = SK::Try;
    s->line = kw.line;
    s->column = kw.column;
    ++blockDepth_;
    s->body = parseBlock({"catch", "end"});
    // Either "end", which finishes the statement without a catch, or "catch", whose block brings
    // its own "end".
    Token t = take();
    if (t.text == "catch") {
        s->hasElse = true;
        const Token& v = peek();
        if (v.kind == Tok::Identifier) {
            const Token& after = peek(1);
            // A name after catch is the error variable only when it stands alone: "catch err"
            // names it, while in "catch disp(1)" the call is the first statement of the block. A
            // line end right after catch is a Newline token, so a name on the following line is
            // never taken for the variable.
            if (endsStatement(after) || after.kind == Tok::Keyword) s->name = take().text;
        } else if (v.kind == Tok::Command && v.words.empty()) {
            // The lexer may deliver a lone name as a command without words; it means the same
            // here.
            s->name = take().text;
        }
        s->elseBlock = parseBlock({"end"});
        take();
    }
    --blockDepth_;
    finishStatement(*s);
    return s;
}

// Expects the keyword function to be taken already. The forms read are "f", "y = f" and "[a, b] =
// f", each with an optional parameter list.
std::shared_ptr<Function> Parser::parseFunction(const Token& kw) {
    auto fn = std::make_shared<Function>();
    fn->line = kw.line;
    ++blockDepth_;
    if (peek().kind == Tok::LBracket) {
        take();
        for (;;) {
            const Token& t = peek();
            if (t.kind == Tok::Comma) {
                take();
                continue;
            }
            if (t.kind == Tok::RBracket) {
                take();
                break;
            }
            if (t.kind != Tok::Identifier) unexpected(t, "an output name");
            fn->outputs.push_back(take().text);
        }
        expect(Tok::Assign, "'='");
        if (peek().kind != Tok::Identifier) unexpected(peek(), "a function name");
        fn->name = take().text;
    } else {
        if (peek().kind != Tok::Identifier && peek().kind != Tok::Command) unexpected(peek(), "a function name");
        Token first = take();
        // A name followed by words, as in "function foo bar", can arrive as command syntax; it is
        // let through the check above to get this message.
        if (first.kind == Tok::Command) failAt(first, "Malformed function definition.");
        // Only the token after the first name shows its role: with '=' it was the single output,
        // otherwise it was the function's name.
        if (peek().kind == Tok::Assign) {
            take();
            fn->outputs.push_back(first.text);
            if (peek().kind != Tok::Identifier) unexpected(peek(), "a function name");
            fn->name = take().text;
        } else {
            fn->name = first.text;
        }
    }
    // Joins a dotted name into one string: "a.b" is stored as the name "a.b", dot included.
    while (peek().kind == Tok::Dot && peek(1).kind == Tok::Identifier) {
        take();
        fn->name += "." + take().text;
    }
    if (peek().kind == Tok::LParen) {
        take();
        for (;;) {
            const Token& t = peek();
            if (t.kind == Tok::Comma) {
                take();
                continue;
            }
            if (t.kind == Tok::RParen) {
                take();
                break;
            }
            if (t.kind == Tok::Tilde) {
                take();
                // An ignored parameter keeps its position in the list under the name "~".
                fn->params.push_back("~");
                continue;
            }
            if (t.kind != Tok::Identifier) unexpected(t, "a parameter name");
            fn->params.push_back(take().text);
        }
    }
    // The body ends at "end", at the next function or at the end of the text. A function keyword
    // stays unread for parseProgram.
    fn->body = parseBlock({"end", "function"}, true);
    if (peek().isKeyword("end")) {
        take();
        // Set once for the whole parser as soon as one function is closed by "end".
        functionsUseEnd_ = true;
    }
    --blockDepth_;
    return fn;
}

// ---- expressions -----------------------------------------------------------------------------

ExprPtr Parser::commandAsExpression(const Token& command) {
    // The second parser gets the text from its very start up to the end of the command, not just
    // the command, so offsets, lines and columns agree with the full source in nodes and messages.
    Parser alt(lex_.source().substr(0, command.offset + command.length), file_);
    alt.lex_.startAt(command.offset, command.line, command.column);
    // Otherwise the lexer could make the same Command token again, and parsePrimary refuses those.
    alt.lex_.allowCommands(false);
    return alt.parseSingleExpression();
}

// Requires the whole text to be one expression. Line ends around it and semicolons after it are
// skipped; a comma or a second expression is an error.
ExprPtr Parser::parseSingleExpression() {
    while (peek().kind == Tok::Newline) take();
    ExprPtr e = parseExpr();
    while (peek().kind == Tok::Newline || peek().kind == Tok::Semicolon) take();
    if (peek().kind != Tok::EndOfInput) unexpected(peek(), "the end of the expression");
    return e;
}

// Operators from loosest to tightest: ||, &&, |, &, comparisons, ':', + and -, * and /, prefix
// signs, powers, postfix. Each level reads its operands with the next tighter one. The guard
// counts each nested expression, such as one in parentheses.
ExprPtr Parser::parseExpr() {
    NestingGuard guard(*this, peek());
    return parseOrOr();
}

// Builds a left-leaning tree: "a || b || c" becomes ((a || b) || c). The operator gets a node kind
// of its own, as && does, and is not a BinaryOp.
ExprPtr Parser::parseOrOr() {
    ChainBudget budget(*this);
    ExprPtr l = parseAndAnd();
    while (peek().kind == Tok::BarBar) {
        Token op = take();
        budget.step(op);
        auto e = makeExpr(EK::OrOr, op);
        e->kids.push_back(std::move(l));
        e->kids.push_back(parseAndAnd());
        l = std::move(e);
    }
    return l;
}

ExprPtr Parser::parseAndAnd() {
    ChainBudget budget(*this);
    ExprPtr l = parseOr();
    while (peek().kind == Tok::AmpAmp) {
        Token op = take();
        budget.step(op);
        auto e = makeExpr(EK::AndAnd, op);
        e->kids.push_back(std::move(l));
        e->kids.push_back(parseOr());
        l = std::move(e);
    }
    return l;
}

namespace {
// Takes over both operands; the node's position is that of the operator, not of the left side.
ExprPtr binaryNode(BinaryOp op, const Token& at, ExprPtr l, ExprPtr r) {
    auto e = makeExpr(EK::Binary, at);
    e->bop = op;
    e->kids.push_back(std::move(l));
    e->kids.push_back(std::move(r));
    return e;
}
}  // namespace

ExprPtr Parser::parseOr() {
    ChainBudget budget(*this);
    ExprPtr l = parseAnd();
    while (peek().kind == Tok::Bar) {
        Token op = take();
        budget.step(op);
        // The order in which the two arguments are evaluated is not fixed, which does no harm:
        // parseAnd() does not touch l. The same holds for the other binaryNode calls.
        l = binaryNode(BinaryOp::Or, op, std::move(l), parseAnd());
    }
    return l;
}

ExprPtr Parser::parseAnd() {
    ChainBudget budget(*this);
    ExprPtr l = parseComparison();
    while (peek().kind == Tok::Amp) {
        Token op = take();
        budget.step(op);
        l = binaryNode(BinaryOp::And, op, std::move(l), parseComparison());
    }
    return l;
}

// Comparisons chain to the left like the rest: "1 < 2 < 3" is (1 < 2) < 3, not a test of both
// bounds.
ExprPtr Parser::parseComparison() {
    ChainBudget budget(*this);
    ExprPtr l = parseRange();
    for (;;) {
        BinaryOp op;
        switch (peek().kind) {
            case Tok::EqEq: op = BinaryOp::Eq; break;
            case Tok::NotEq: op = BinaryOp::Ne; break;
            case Tok::Less: op = BinaryOp::Lt; break;
            case Tok::LessEq: op = BinaryOp::Le; break;
            case Tok::Greater: op = BinaryOp::Gt; break;
            case Tok::GreaterEq: op = BinaryOp::Ge; break;
            default: return l;
        }
        Token t = take();
        budget.step(t);
        l = binaryNode(op, t, std::move(l), parseRange());
    }
}

// kids holds the parts in the order written, two or three of them: "1:9" gives 1, 9 and "1:2:9"
// gives 1, 2, 9, so with three the step is in the middle. A third ':' is left unread for the
// caller.
ExprPtr Parser::parseRange() {
    ExprPtr a = parseAdditive();
    if (peek().kind != Tok::Colon) return a;
    // A ':' followed by the end of an argument is not a range ("x(1,:)" is handled before).
    Token c = take();
    auto e = makeExpr(EK::Range, c);
    // The range starts where its first part does, not at the ':'.
    e->line = a->line;
    e->column = a->column;
    e->kids.push_back(std::move(a));
    e->kids.push_back(parseAdditive());
    if (peek().kind == Tok::Colon) {
        take();
        e->kids.push_back(parseAdditive());
    }
    return e;
}

// Tells whether t starts a new matrix element instead of going on with the current one. t must be
// the next token, as peek(1) is taken to be the one behind it. In "[f(a -b)]" the innermost
// bracket is '(', so inMatrix is false and the minus subtracts.
bool Parser::elementBreak(const Token& t) {
    // Inside [ ] and { }, "a -b" is two elements, "a - b" and "a-b" one.
    if (!t.inMatrix || !t.spaceBefore) return false;
    if (t.kind == Tok::Plus || t.kind == Tok::Minus) return !peek(1).spaceBefore;
    // "[a (1)]" has two elements, "[a(1)]" has one.
    return t.kind == Tok::LParen || t.kind == Tok::LBrace;
}

ExprPtr Parser::parseAdditive() {
    ChainBudget budget(*this);
    ExprPtr l = parseMultiplicative();
    for (;;) {
        const Token& t = peek();
        if (t.kind != Tok::Plus && t.kind != Tok::Minus) return l;
        // The sign stays unread and parseUnary takes it as the start of the next element: parsed
        // from tokens, "[a -b]" gives a and then the negated b.
        if (elementBreak(t)) return l;
        Token op = take();
        budget.step(op);
        l = binaryNode(op.kind == Tok::Plus ? BinaryOp::Add : BinaryOp::Sub, op, std::move(l), parseMultiplicative());
    }
}

// There is no elementBreak test here: these operators have no prefix form, so "[a *b]" is a single
// product.
ExprPtr Parser::parseMultiplicative() {
    ChainBudget budget(*this);
    ExprPtr l = parseUnary();
    for (;;) {
        BinaryOp op;
        switch (peek().kind) {
            case Tok::Star: op = BinaryOp::MatMul; break;
            case Tok::Slash: op = BinaryOp::MatRightDiv; break;
            case Tok::Backslash: op = BinaryOp::MatLeftDiv; break;
            case Tok::DotStar: op = BinaryOp::Times; break;
            case Tok::DotSlash: op = BinaryOp::RDivide; break;
            case Tok::DotBackslash: op = BinaryOp::LDivide; break;
            default: return l;
        }
        Token t = take();
        budget.step(t);
        l = binaryNode(op, t, std::move(l), parseUnary());
    }
}

// Prefix operators nest from the right, one guard for each. Their operand includes powers, so
// "-2^2" is the negation of 2^2, that is -4.
ExprPtr Parser::parseUnary() {
    const Token& t = peek();
    NestingGuard guard(*this, t);
    if (t.kind == Tok::Plus || t.kind == Tok::Minus || t.kind == Tok::Tilde) {
        Token op = take();
        ExprPtr x = parseUnary();
        // Only a bare literal is folded. "-(5)" and "-x" stay Unary nodes, and in "--5" the inner
        // minus yields the literal "-5" while the outer one, seeing the '-' in the text, makes a
        // Unary node.
        if (op.kind == Tok::Minus && x->kind == EK::Number && !x->parenthesised && x->text[0] != '-') {
            // A negative literal: -0 is negative zero, exactly as negation gives it.
            x->num = -x->num;
            // The text has to follow the value, since exprText prints the text and not num.
            x->text.insert(x->text.begin(), '-');
            x->line = op.line;
            x->column = op.column;
            return x;
        }
        auto e = makeExpr(EK::Unary, op);
        e->uop = op.kind == Tok::Minus ? UnaryOp::Negate : op.kind == Tok::Plus ? UnaryOp::Plus : UnaryOp::Not;
        e->kids.push_back(std::move(x));
        return e;
    }
    return parsePower();
}

// Powers group to the left: "2^3^2" is (2^3)^2 = 64.
ExprPtr Parser::parsePower() {
    ChainBudget budget(*this);
    ExprPtr base = parsePostfix();
    while (peek().kind == Tok::Caret || peek().kind == Tok::DotCaret) {
        Token op = take();
        budget.step(op);
        base = binaryNode(op.kind == Tok::Caret ? BinaryOp::MatPow : BinaryOp::Power, op, std::move(base),
                          parsePowerOperand());
    }
    return base;
}

// Lets an exponent carry prefix operators, as in "2^-1". The operand of such a sign stops before a
// further '^', so "2^-3^2" is (2^(-3))^2. Literals are not folded here: the -1 stays a Unary node.
ExprPtr Parser::parsePowerOperand() {
    const Token& t = peek();
    NestingGuard guard(*this, t);
    if (t.kind == Tok::Plus || t.kind == Tok::Minus || t.kind == Tok::Tilde) {
        Token op = take();
        auto e = makeExpr(EK::Unary, op);
        e->uop = op.kind == Tok::Minus ? UnaryOp::Negate : op.kind == Tok::Plus ? UnaryOp::Plus : UnaryOp::Not;
        e->kids.push_back(parsePowerOperand());
        return e;
    }
    return parsePostfix();
}

// Reads from behind the opening bracket through close. While indexDepth_ is above 0, parsePrimary
// accepts "end" as an index value.
std::vector<ExprPtr> Parser::parseArguments(Tok close) {
    std::vector<ExprPtr> args;
    ++indexDepth_;
    if (peek().kind == close) {
        take();
        --indexDepth_;
        return args;
    }
    for (;;) {
        const Token& t = peek();
        // Only a ':' that fills the whole argument is a Colon node, as in "x(:, 1)". Two tokens
        // have to be seen for that.
        if (t.kind == Tok::Colon && (peek(1).kind == Tok::Comma || peek(1).kind == close)) {
            // The node is made before take(), because t refers to the token that take() removes.
            args.push_back(makeExpr(EK::Colon, t));
            take();
        } else {
            args.push_back(parseExpr());
        }
        const Token& n = peek();
        if (n.kind == Tok::Comma) {
            take();
            // After a comma another argument is required: in "f(1,)" the ')' reaches parsePrimary
            // and raises.
            continue;
        }
        if (n.kind == close) {
            take();
            break;
        }
        unexpected(n, close == Tok::RParen ? "',' or ')'" : "',' or '}'");
    }
    --indexDepth_;
    return args;
}

// Subscripts and fields are appended to the ops of one Chain node: "a(1).b{2}" is a single node
// with three ops and does not deepen the tree. A transpose wraps the expression in a new node and
// therefore takes a step of the budget.
ExprPtr Parser::parsePostfix() {
    ChainBudget budget(*this);
    ExprPtr e = parsePrimary();
    for (;;) {
        const Token& t = peek();
        // Only a name outside parentheses can be indexed. After "(a)", a number or "a'", an
        // opening bracket is left unread for the caller.
        bool chain = e->kind == EK::Chain && !e->parenthesised;
        if ((t.kind == Tok::LParen || t.kind == Tok::LBrace) && chain) {
            if (elementBreak(t)) return e;
            Token open = take();
            PostOp op;
            op.kind = open.kind == Tok::LParen ? PostOp::Paren : PostOp::Brace;
            op.line = open.line;
            op.column = open.column;
            op.args = parseArguments(open.kind == Tok::LParen ? Tok::RParen : Tok::RBrace);
            e->ops.push_back(std::move(op));
            continue;
        }
        if (t.kind == Tok::Dot && chain) {
            Token dot = take();
            const Token& n = peek();
            PostOp op;
            op.line = dot.line;
            op.column = dot.column;
            // Keywords are accepted as field names, since nothing else can follow the dot.
            if (n.kind == Tok::Identifier || n.kind == Tok::Keyword) {
                op.kind = PostOp::Field;
                op.name = take().text;
            } else if (n.kind == Tok::LParen) {
                take();
                op.kind = PostOp::DynField;
                ++indexDepth_;
                int saved = indexDepth_;
                // The name expression in "s.(...)" is not an index, so a bare "end" is refused
                // there even when the whole stands inside "x(...)". The depth is put back
                // afterwards.
                indexDepth_ = 0;
                op.args.push_back(parseExpr());
                indexDepth_ = saved;
                --indexDepth_;
                expect(Tok::RParen, "')'");
            } else {
                unexpected(n, "a field name");
            }
            e->ops.push_back(std::move(op));
            continue;
        }
        if (t.kind == Tok::Quote || t.kind == Tok::DotQuote) {
            Token op = take();
            budget.step(op);
            auto u = makeExpr(EK::Unary, op);
            u->uop = op.kind == Tok::Quote ? UnaryOp::CTranspose : UnaryOp::Transpose;
            // A transposed expression is located at its operand, not at the quote.
            u->line = e->line;
            u->column = e->column;
            u->kids.push_back(std::move(e));
            e = std::move(u);
            continue;
        }
        return e;
    }
}

namespace {

bool isDigitChar(char c) { return c >= '0' && c <= '9'; }
// The cast matters: isalnum is undefined for negative values, which bytes above 127 have where
// char is signed.
bool isNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// A matrix of real number literals read straight from the text, as generated scripts write
// them: elements separated by blanks or commas, rows by ';' or line ends, "..." continuing a
// line. Anything else (operators, names other than NaN and Inf, comments, imaginary or 'd'
// exponent literals, integers too long to be exact in a double, rows of unequal length, an
// empty matrix) makes the scan give up, and the matrix is parsed token by token.
struct LiteralMatrixScan {
    std::vector<double> values;         // row after row
    std::vector<std::uint32_t> named;   // positions in values written NaN or Inf
    std::size_t rows = 0, cols = 0;
    std::size_t end = 0;                // offset of the closing ']'
};

// After an element: a separator, a line end, the closing bracket or a continuation.
bool elementEndsAt(std::string_view src, std::size_t p) {
    // At the end of the text there can be no closing ']', so the scan is bound to fail.
    if (p >= src.size()) return false;
    const char c = src[p];
    return c == ' ' || c == '\t' || c == ',' || c == ';' || c == '\n' || c == '\r' || c == ']' ||
           (c == '.' && src.compare(p, 3, "...") == 0);
}

// p is the offset just behind the '['. On false, out may be partly filled and must not be used; no
// lexer state is touched either way.
bool scanLiteralMatrix(std::string_view src, std::size_t p, LiteralMatrixScan& out) {
    const std::size_t n = src.size();
    std::size_t col = 0;
    auto endRow = [&] {
        // Empty rows do not count: "[1 2;; 3 4]" and a line end after a ';' give no extra row. The
        // first row that has elements fixes cols.
        if (col == 0) return true;
        if (out.rows == 0) out.cols = col;
        else if (col != out.cols) return false;
        ++out.rows;
        col = 0;
        return true;
    };
    while (p < n) {
        const char c = src[p];
        if (c == ' ' || c == '\t' || c == '\r' || c == ',') {
            ++p;
            continue;
        }
        if (c == ';' || c == '\n') {
            if (!endRow()) return false;
            ++p;
            continue;
        }
        if (c == ']') {
            // A matrix without elements has rows 0 here and is left to the tokens.
            if (!endRow() || out.rows == 0) return false;
            out.end = p;
            return true;
        }
        if (c == '.' && src.compare(p, 3, "...") == 0) {
            // The rest of the line is a comment; the line end does not end the row.
            p = src.find('\n', p);
            if (p == std::string_view::npos) return false;
            // Steps over the line end itself, so that the loop does not take it for a row break.
            ++p;
            continue;
        }
        std::size_t q = p;
        const bool negative = c == '-';
        // The sign has to touch its number: "1 -2" gives two elements, as elementBreak would,
        // while "1 - 2" finds a blank behind the '-' and gives up. "1-2" fails earlier, at
        // elementEndsAt after the 1.
        if (negative) ++q;
        if (q >= n) return false;
        double v = 0;
        if (isDigitChar(src[q]) || (src[q] == '.' && q + 1 < n && isDigitChar(src[q + 1]))) {
            // from_chars reads the literal as the lexer does, digits, '.', digits and an exponent,
            // as far as the text is one. What stops it must end the element: "1.*2", "1d3", "1i",
            // "1e" and "1..." stop it elsewhere and are left to the tokens.
            auto r = std::from_chars(src.data() + q, src.data() + n, v);
            // A value outside the range of double, such as 1e999, is reported as an error and left
            // to the tokens.
            if (r.ec != std::errc()) return false;
            const std::size_t e = static_cast<std::size_t>(r.ptr - src.data());
            if (!elementEndsAt(src, e)) return false;
            // Integers of up to 15 digits are below 2^53 (about 9.007e15) and therefore exact.
            // Longer literals are refused only if they are digits throughout: "0.1234567890123456"
            // stays in.
            if (e - q > 15) {
                // An integer too long to be exact in a double: int64(...) reads such literals exactly.
                std::size_t d = q;
                while (d < e && isDigitChar(src[d])) ++d;
                if (d == e) return false;
            }
            p = e;
        } else if ((src.compare(q, 3, "NaN") == 0 || src.compare(q, 3, "Inf") == 0) && !(q + 3 < n && isNameChar(src[q + 3]))) {
            if (!elementEndsAt(src, q + 3)) return false;
            v = src[q] == 'N' ? std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::infinity();
            // Noted before the value is added, so the current size is the index it will get.
            out.named.push_back(static_cast<std::uint32_t>(out.values.size()));
            p = q + 3;
        } else {
            return false;
        }
        // Negating the value, not subtracting it from 0, makes "-0" a negative zero.
        out.values.push_back(negative ? -v : v);
        ++col;
    }
    return false;
}

}  // namespace

// Reads "[...]" in one pass when it holds nothing but real numbers. Null means that nothing was
// consumed and parseMatrix goes on from the same place.
ExprPtr Parser::tryLiteralMatrix(const Token& open) {
    // Buffered tokens would put the lexer's position beyond the start of the elements, and the
    // scan skips the text after "..." without recording it as a comment.
    if (!shortcuts_ || !ahead_.empty() || lex_.keepsComments() || anonymousDepth_ > 0) return nullptr;
    // The values are read row after row into a buffer the parser keeps from one matrix to the next.
    LiteralMatrixScan scan;
    // The swap hands over the buffer with its capacity, so a script with many matrices does not
    // allocate one each time. GiveBack returns it on every way out, the raise by expect included.
    scan.values.swap(matrixValues_);
    scan.values.clear();
    const bool read = scanLiteralMatrix(lex_.source(), lex_.position(), scan);
    struct GiveBack {
        std::vector<double>& from;
        std::vector<double>& to;
        ~GiveBack() { from.swap(to); }
    } giveBack{scan.values, matrixValues_};
    // The positions in named are 32 bits wide, so larger matrices are not taken this way.
    if (!read || scan.values.size() > std::numeric_limits<std::uint32_t>::max()) return nullptr;
    auto e = makeExpr(EK::Matrix, open);
    e->literal = vxArray::numericForOverwrite(vxDOUBLE_CLASS, {scan.rows, scan.cols});
    double* d = e->literal.mutableElements<double>();
    const double* v = scan.values.data();
    // With a single row or column, row order and column order are the same.
    if (scan.rows == 1 || scan.cols == 1) {
        std::copy(v, v + scan.values.size(), d);
    } else {
        // Turns row order into the column order of the array: for "[1 2; 3 4]" v is 1 2 3 4 and d
        // becomes 1 3 2 4.
        for (std::size_t r = 0; r < scan.rows; ++r)
            for (std::size_t c = 0; c < scan.cols; ++c) d[c * scan.rows + r] = v[r * scan.cols + c];
    }
    for (std::uint32_t k : scan.named) {
        // The same change of order for the NaN and Inf positions: in a 2 by 3 matrix k = 3 is row
        // 1, column 0, which is element 0 * 2 + 1 = 1.
        const std::size_t r = k / scan.cols, c = k % scan.cols;
        e->named.push_back(static_cast<std::uint32_t>(c * scan.rows + r));
    }
    // The change of order can shuffle the positions: in a 2 by 2 matrix 1, 2 become 2, 1.
    std::sort(e->named.begin(), e->named.end());
    // Reading resumes at the ']' itself, not behind it, so the lexer still delivers the closing
    // bracket for expect.
    lex_.resumeAfterNumbers(scan.end);
    expect(Tok::RBracket, "']'");
    return e;
}

// Reads "[...]" or "{...}" into rows of expressions. Elements need no comma between them: an
// expression simply ends where the next element starts. Rows of unequal length are not rejected
// here.
ExprPtr Parser::parseMatrix(Tok close) {
    Token open = take();
    if (close == Tok::RBracket)
        if (ExprPtr literal = tryLiteralMatrix(open)) return literal;
    auto e = makeExpr(close == Tok::RBracket ? EK::Matrix : EK::Cell, open);
    std::vector<ExprPtr> row;
    // indexDepth_ is not reset for the elements, so in "x([1 end])" the "end" still belongs to the
    // index.
    int savedIndex = indexDepth_;
    for (;;) {
        const Token& t = peek();
        if (t.kind == close) {
            take();
            break;
        }
        switch (t.kind) {
            case Tok::Semicolon:
            case Tok::Newline:
                take();
                // Separators in a row add nothing, so blank lines and a trailing ';' make no empty
                // rows.
                if (!row.empty()) e->rows.push_back(std::move(row));
                // A moved-from vector has no guaranteed content; clear() makes it empty for
                // certain.
                row.clear();
                continue;
            case Tok::Comma: take(); continue;
            case Tok::EndOfInput: failAt(t, close == Tok::RBracket ? "The '[' has no closing ']'." : "The '{' has no closing '}'.");
            case Tok::RParen:
            case Tok::RBracket:
            case Tok::RBrace: unexpected(t, close == Tok::RBracket ? "']'" : "'}'");
            default: break;
        }
        row.push_back(parseExpr());
    }
    // The last row has no separator behind it and is added here.
    if (!row.empty()) e->rows.push_back(std::move(row));
    indexDepth_ = savedIndex;
    return e;
}

// Reads an operand without its postfix operators. Brackets of all kinds lead back to parseExpr for
// their content.
ExprPtr Parser::parsePrimary() {
    const Token& t = peek();
    switch (t.kind) {
        case Tok::Number: {
            Token n = take();
            auto e = makeExpr(EK::Number, n);
            e->num = n.number;
            e->imag = n.imaginary;
            // The literal is cut from the source by offset and length, so it keeps the spelling
            // the user chose, such as "1.50".
            e->text.assign(lex_.source().substr(n.offset, n.length));
            return e;
        }
        case Tok::Chars:
        case Tok::String: {
            Token s = take();
            auto e = makeExpr(s.kind == Tok::Chars ? EK::Chars : EK::String, s);
            e->text = std::move(s.text);
            return e;
        }
        case Tok::Identifier: {
            Token id = take();
            // Each name starts as a Chain without ops; whether it is a variable or a function is
            // not decided here.
            auto e = makeExpr(EK::Chain, id);
            e->text = std::move(id.text);
            return e;
        }
        case Tok::Keyword:
            // Outside an index "end" is a block keyword and cannot be an operand.
            if (t.text == "end" && indexDepth_ > 0) {
                auto e = makeExpr(EK::End, t);
                take();
                return e;
            }
            unexpected(t, "an expression");
        case Tok::LParen: {
            take();
            ExprPtr e = parseExpr();
            expect(Tok::RParen, "')'");
            // Parentheses make no node of their own, only this mark. It stops assignment, indexing
            // and the folding of a minus sign, and makes exprText print them again.
            e->parenthesised = true;
            return e;
        }
        case Tok::LBracket: return parseMatrix(Tok::RBracket);
        case Tok::LBrace: return parseMatrix(Tok::RBrace);
        case Tok::At: {
            Token at = take();
            if (peek().kind == Tok::LParen) {
                take();
                auto e = makeExpr(EK::Anonymous, at);
                for (;;) {
                    const Token& p = peek();
                    if (p.kind == Tok::Comma) {
                        take();
                        continue;
                    }
                    if (p.kind == Tok::RParen) {
                        take();
                        break;
                    }
                    if (p.kind == Tok::Tilde) {
                        take();
                        e->params.push_back("~");
                        continue;
                    }
                    if (p.kind != Tok::Identifier) unexpected(p, "a parameter name");
                    e->params.push_back(take().text);
                }
                int saved = indexDepth_;
                // The body is not part of an index around it: in "x(@() end)" the "end" is
                // refused.
                indexDepth_ = 0;
                ++anonymousDepth_;  // the body keeps its literals as written: its text is shown
                try {
                    e->kids.push_back(parseExpr());
                } catch (...) {
                    // A counter and not a flag, since anonymous functions nest. It is lowered on
                    // errors too, because tryLiteralMatrix stays off while it is above 0.
                    --anonymousDepth_;
                    throw;
                }
                --anonymousDepth_;
                indexDepth_ = saved;
                return e;
            }
            if (peek().kind != Tok::Identifier) unexpected(peek(), "a function name after '@'");
            auto e = makeExpr(EK::Handle, at);
            e->text = take().text;
            while (peek().kind == Tok::Dot && peek(1).kind == Tok::Identifier) {
                take();
                e->text += "." + take().text;
            }
            return e;
        }
        case Tok::Command:
            failAt(t, "Command syntax is not allowed here.");
        default: unexpected(t, "an expression");
    }
}

// ---- normal text -------------------------------------------------------------------------------

namespace {


// Puts back what the lexer undid: a quote inside the text is doubled, so it's becomes 'it''s'.
std::string quoted(const std::string& s, char q) {
    std::string out(1, q);
    for (char c : s) {
        out += c;
        if (c == q) out += q;
    }
    out += q;
    return out;
}

// Entries must not be null, as each one is dereferenced.
std::string listText(const std::vector<ExprPtr>& xs, const char* sep) {
    std::string out;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        if (i) out += sep;
        out += exprText(*xs[i]);
    }
    return out;
}

// The rows of a literal matrix, each number in its shortest form.
std::string literalText(const vxArray& a) {
    std::string out;
    // Elements lie column after column, so the one at row r, column c is d[c * rows + r]; the
    // loops walk them row by row as they are written.
    const double* d = a.elements<double>();
    const vxSize rows = a.dims()[0], cols = a.dims()[1];
    char buf[64];
    for (vxSize r = 0; r < rows; ++r) {
        if (r) out += "; ";
        for (vxSize c = 0; c < cols; ++c) {
            if (c) out += ", ";
            const double v = d[c * rows + r];
            // NaN and infinity are handled first, because to_chars would spell them in its own
            // way. The sign of a NaN needs signbit, since v < 0 is false for it.
            if (std::isnan(v)) out += std::signbit(v) ? "-NaN" : "NaN";
            else if (std::isinf(v)) out += v < 0 ? "-Inf" : "Inf";
            else out.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
        }
    }
    return out;
}

std::string rowsText(const std::vector<std::vector<ExprPtr>>& rows) {
    std::string out;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (r) out += "; ";
        out += listText(rows[r], ", ");
    }
    return out;
}

}  // namespace

// Rebuilds the source form from the tree with uniform spacing: "a+b *c" gives "a + b * c". The
// tree already reflects the precedence, so parentheses are printed only where the source had them.
std::string exprText(const Expr& e) {
    std::string s;
    switch (e.kind) {
        // As written, with a folded minus sign in front if there was one. Numbers in a literal
        // matrix have lost their spelling: "[1.50 2]" prints as "[1.5, 2]".
        case EK::Number: s = e.text; break;
        case EK::Chars: s = quoted(e.text, '\''); break;
        case EK::String: s = quoted(e.text, '"'); break;
        case EK::Chain:
            s = e.text;
            for (const PostOp& op : e.ops) {
                switch (op.kind) {
                    case PostOp::Paren: s += "(" + listText(op.args, ", ") + ")"; break;
                    case PostOp::Brace: s += "{" + listText(op.args, ", ") + "}"; break;
                    case PostOp::Field: s += "." + op.name; break;
                    case PostOp::DynField: s += ".(" + exprText(*op.args[0]) + ")"; break;
                }
            }
            break;
        case EK::Colon: s = ":"; break;
        case EK::End: s = "end"; break;
        case EK::Binary:
            // The blanks on both sides matter inside a matrix: "[a - b]" reads back as one
            // element, "[a -b]" would be two.
            s = exprText(*e.kids[0]) + " " + ops::operatorText(e.bop) + " " + exprText(*e.kids[1]);
            break;
        case EK::Unary:
            switch (e.uop) {
                case UnaryOp::Negate: s = "-" + exprText(*e.kids[0]); break;
                case UnaryOp::Plus: s = "+" + exprText(*e.kids[0]); break;
                case UnaryOp::Not: s = "~" + exprText(*e.kids[0]); break;
                case UnaryOp::Transpose: s = exprText(*e.kids[0]) + ".'"; break;
                case UnaryOp::CTranspose: s = exprText(*e.kids[0]) + "'"; break;
            }
            break;
        case EK::AndAnd: s = exprText(*e.kids[0]) + " && " + exprText(*e.kids[1]); break;
        case EK::OrOr: s = exprText(*e.kids[0]) + " || " + exprText(*e.kids[1]); break;
        // Covers two and three parts alike: "1:9" or "1:2:9".
        case EK::Range: s = listText(e.kids, ":"); break;
        // A matrix holds either the finished array from tryLiteralMatrix or rows of expressions; a
        // null literal marks the second form.
        case EK::Matrix: s = "[" + (e.literal.isNull() ? rowsText(e.rows) : literalText(e.literal)) + "]"; break;
        case EK::Cell: s = "{" + rowsText(e.rows) + "}"; break;
        case EK::Anonymous: {
            s = "@(";
            for (std::size_t i = 0; i < e.params.size(); ++i) s += (i ? ", " : "") + e.params[i];
            s += ") " + exprText(*e.kids[0]);
            break;
        }
        case EK::Handle: s = "@" + e.text; break;
    }
    if (e.parenthesised) s = "(" + s + ")";
    return s;
}

}  // namespace kalvex::interp
