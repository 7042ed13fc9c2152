// The evaluator: runs the statements and evaluates the expressions of parsed programs in
// scopes, and calls functions, scripts and function handles.
#pragma once

#include "refhost/interp/InterpreterState.hpp"

namespace kalvex::interp {

enum class Flow { Normal, Break, Continue, Return };

class Evaluator {
public:
    vxArray eval(const Expr& e, Scope& sc);
    void evalInto(const Expr& e, Scope& sc, std::vector<vxArray>& out);
    void evalChain(const Expr& e, Scope& sc, int nargout, std::vector<vxArray>& out);
    Flow exec(const Block& b, Scope& sc);
    Flow execStmt(const Stmt& s, Scope& sc);

    std::vector<vxArray> callNamed(const std::string& name, std::vector<vxArray>& args, int nargout, Scope& sc,
                                   const Expr* where);
    std::vector<vxArray> callUser(const Function& fn, const std::shared_ptr<const Program>& prog,
                                  std::vector<vxArray>& args, int nargout,
                                  const std::vector<std::pair<std::string, vxArray>>* preset = nullptr);
    std::vector<vxArray> callHandle(const vxArray& h, std::vector<vxArray>& args, int nargout);
    void runScript(const std::shared_ptr<const Program>& prog, Workspace& ws, const CallInfo* call);
    // Runs a script file statement by statement, parsing each one as it goes (ScriptFiles.cpp).
    // False, with nothing run, when the file defines functions or its tree is cached: the caller
    // then runs loadProgram's tree.
    bool runScriptStreamed(const std::string& path, Workspace& ws, const CallInfo* call);
    vxArray makeHandle(const Expr& e, Scope& sc);

private:
    bool callable(const std::string& name, const Scope& sc, bool dotted);
    std::vector<vxArray> evalArgs(const std::vector<ExprPtr>& args, Scope& sc);
    ops::IndexList buildIndex(const std::vector<ExprPtr>& args, const vxArray& base, Scope& sc);
    vxArray evalMatrix(const Expr& e, Scope& sc);
    vxArray literalMatrixWithVariables(const Expr& e, Scope& sc);
    vxArray evalCell(const Expr& e, Scope& sc);
    bool exactInteger(const Expr& chain, vxArray& out);
    vxArray assignInto(const vxArray& cur, const std::vector<PostOp>& ops, std::size_t i, const vxArray& rhs, Scope& sc);
    void assign(const Expr& lhs, vxArray rhs, Scope& sc);
    void assignTo(const Expr& lhs, vxArray rhs, Scope& sc);
    void display(const std::string& name, const vxArray& v);
    void execExpression(const Expr& e, bool display, Scope& sc);
    bool caseMatches(const vxArray& value, const vxArray& c);
    std::string fieldName(const PostOp& op, Scope& sc);
};

// The one evaluator of the process.
Evaluator& evaluator();


}  // namespace kalvex::interp
