// The syntax tree of the Kalvex language.
#pragma once

#include "refhost/ops/Operations.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class HostUserError;

namespace kalvex::interp {

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

// One step of an access chain: a(args), a{args}, a.name, a.(expr).
struct PostOp {
    enum Kind : std::uint8_t { Paren, Brace, Field, DynField } kind = Paren;
    std::vector<ExprPtr> args;  // Paren, Brace; DynField: one expression
    std::string name;           // Field
    std::uint32_t line = 0, column = 0;
};

enum class EK : std::uint8_t {
    Number,    // num, imag; text: the literal as written
    Chars,     // text (UTF-8)
    String,    // text (UTF-8)
    Chain,     // name, then ops (a variable or a function, with indexing, fields and call arguments)
    Colon,     // a lone ':' as an index
    End,       // 'end' inside an index
    Binary,    // kids[0] op kids[1]
    Unary,     // op kids[0] (prefix - + ~ and postfix ' .')
    AndAnd,    // kids[0] && kids[1]
    OrOr,      // kids[0] || kids[1]
    Range,     // kids: start, stop  or start, step, stop
    Matrix,    // rows; or, for a matrix of real number literals only, literal (see below)
    Cell,      // rows
    Anonymous, // params, kids[0] the body
    Handle,    // name: @name
};

struct Expr {
    EK kind = EK::Number;
    bool imag = false;
    bool parenthesised = false;  // written inside ( ): a cs-list is not expanded
    ops::BinaryOp bop = ops::BinaryOp::Add;
    ops::UnaryOp uop = ops::UnaryOp::Negate;
    std::uint32_t line = 0, column = 0;
    double num = 0;
    std::string text;  // literal text, name of a chain or handle
    std::vector<ExprPtr> kids;
    std::vector<std::vector<ExprPtr>> rows;
    std::vector<PostOp> ops;
    std::vector<std::string> params;
    // Matrix of real number literals (signed, NaN and Inf among them), rows empty: the value
    // itself, read straight from the text instead of a node per element. `named` lists, in
    // column-major order, the elements written NaN or Inf (-NaN, -Inf): a variable of that name
    // takes their place when one exists.
    vxArray literal;
    std::vector<std::uint32_t> named;

    // Nodes come from a per-thread pool of freed nodes (NodePool.cpp): trees are made and
    // dropped statement by statement, and a node is too large for the allocator's quick bins.
    static void* operator new(std::size_t size);
    static void operator delete(void* p, std::size_t size) noexcept;
};

struct Stmt;
using StmtPtr = std::unique_ptr<Stmt>;
using Block = std::vector<StmtPtr>;

enum class SK : std::uint8_t {
    Expression,   // expr
    Assign,       // lhs (a Chain) = expr
    MultiAssign,  // [targets] = expr; a null target is ~
    If,           // conds[i] -> blocks[i]; elseBlock
    For,          // lhs = expr; body
    While,        // expr; body
    Switch,       // expr; conds (case values) -> blocks; elseBlock (otherwise)
    Try,          // body; name (catch variable, may be empty); elseBlock (catch)
    Break,
    Continue,
    Return,
    Command,      // name words...; when the first word starts with an operator ("a -1"), expr is
                  // the same text read as an expression, or asExpressionError when it is not one:
                  // that is what runs when name is a variable
    Global,       // words: names
    Persistent,   // words: names
};

struct Stmt {
    SK kind = SK::Expression;
    bool display = false;  // no semicolon after it
    bool hasElse = false;
    bool reusable = false;  // made by the simple-assignment scan: the parser may fill it anew
    std::uint32_t line = 0, column = 0;
    ExprPtr expr;
    ExprPtr lhs;
    std::vector<ExprPtr> targets;
    std::vector<ExprPtr> conds;
    std::vector<Block> blocks;
    Block body;
    Block elseBlock;
    std::string name;
    std::vector<std::string> words;
    std::shared_ptr<const HostUserError> asExpressionError;

    static void* operator new(std::size_t size);  // as for Expr
    static void operator delete(void* p, std::size_t size) noexcept;
};

struct Function {
    std::string name;
    std::vector<std::string> params;   // varargin last when used
    std::vector<std::string> outputs;  // varargout last when used
    Block body;
    std::uint32_t line = 0;
};

// A parsed file or code text: script statements and the functions that follow them.
struct Program {
    std::string file;  // full path, "" for code given as text
    Block script;
    std::vector<std::shared_ptr<Function>> functions;  // in file order
    std::map<std::string, std::shared_ptr<Function>> byName;
    bool functionFile = false;  // the first statement of the file is a function definition
};

}  // namespace kalvex::interp
