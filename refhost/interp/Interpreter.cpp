// The interpreter's public interface: running code, expressions and script files, and the
// programs of class files.
#include "refhost/interp/Interpreter.hpp"

#include "refhost/interp/Evaluator.hpp"

namespace kalvex::interp {

// Turns text and files into parsed programs and has the one evaluator run them in a Scope built
// over the given workspace. Running text or an expression first looks up the workspace's innermost
// scope and borrows its program and call, so the text behaves as part of the function or script
// already running there. Script files get no such call. The functions of an already parsed program
// are found through its byName table and called directly, without any of these scopes.
void runCode(const std::string& code, Workspace& ws, const std::string& fileName) {
    Parser p(code, fileName);
    std::shared_ptr<const Program> prog(p.parseProgram().release());
    Scope* outer = innermostScope(ws);
    // Text that defines no functions keeps the outer program, so its calls still reach the
    // functions local to the running file; text with functions of its own uses its own program.
    // The local prog keeps the statements alive in both cases.
    Scope sc{&ws, prog->functions.empty() && outer ? outer->prog : prog, fileName, outer ? outer->call : nullptr,
             outer ? outer->function : nullptr};
    // Declared after sc, so it is destroyed before sc, also when exec throws.
    SharedWriteBack wb(sc);
    evaluator().exec(prog->script, sc);
}

vxArray evaluateExpression(const std::string& expression, Workspace& ws) {
    Parser p(expression);
    ExprPtr e = p.parseSingleExpression();
    Scope* outer = innermostScope(ws);
    Scope sc{&ws, outer ? outer->prog : nullptr, "", outer ? outer->call : nullptr};
    return evaluator().eval(*e, sc);
}

void runScriptFile(const std::string& path, Workspace& ws) {
    FileStamp stamp = stampOfFile(path);
    if (!stamp.exists()) throw HostUserError("KALVEX:FileNotFound", "Cannot open file '" + path + "'.");
    // A false result means no statement has run yet, so falling through to the cached tree runs
    // nothing twice.
    if (evaluator().runScriptStreamed(path, ws, nullptr)) return;
    evaluator().runScript(loadProgram(path), ws, nullptr);
}

std::shared_ptr<const Program> parseProgramText(const std::string& text, const std::string& fileName) {
    Parser p(text, fileName);
    std::shared_ptr<const Program> prog(p.parseProgram().release());
    return prog;
}

std::vector<vxArray> callProgramFunction(const std::shared_ptr<const Program>& prog, const std::string& name,
                                         std::vector<vxArray>& args, int nargout,
                                         const std::vector<std::pair<std::string, vxArray>>& preset) {
    auto it = prog->byName.find(name);
    if (it == prog->byName.end()) throw HostUserError("KALVEX:UndefinedFunction", "Undefined function '" + name + "'.");
    return evaluator().callUser(*it->second, prog, args, nargout, &preset);
}

std::vector<vxArray> callProgramFunction(const std::shared_ptr<const Program>& prog, const std::string& name,
                                         std::vector<vxArray>& args, int nargout) {
    // The empty list arrives as a non-null pointer to no pairs, so no variable is preset.
    return callProgramFunction(prog, name, args, nargout, {});
}

std::string functionOutputName(const std::shared_ptr<const Program>& prog, const std::string& name) {
    auto it = prog->byName.find(name);
    // An unknown name and a function without outputs both give "", so the caller cannot tell them
    // apart.
    if (it == prog->byName.end() || it->second->outputs.empty()) return "";
    return it->second->outputs[0];
}

std::vector<std::pair<std::string, std::uint32_t>> programFunctions(const std::shared_ptr<const Program>& prog) {
    std::vector<std::pair<std::string, std::uint32_t>> out;
    for (const auto& f : prog->functions) out.emplace_back(f->name, f->line);
    return out;
}

}  // namespace kalvex::interp
