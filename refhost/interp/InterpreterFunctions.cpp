// The interpreter's functions (eval, evalin, run, nargin, nargout, fileread, type, rethrow) and
// registerInterpreter, which installs the interpreter's hooks in the run-time.
#include "refhost/interp/Evaluator.hpp"
#include "refhost/interp/Registration.hpp"

#include "refhost/core/FileStamp.hpp"
#include "refhost/core/Output.hpp"
#include "refhost/core/SearchPath.hpp"
#include "refhost/core/Text.hpp"

namespace kalvex::interp {

namespace {

// Implements built-in functions that need the interpreter, and connects the run-time to the
// evaluator through hooks. Each built-in checks its arguments, works on the workspace in its
// CallContext and returns its outputs as a vector, empty when it has none. Evaluating text in
// another workspace reuses the plain eval path with a changed context, and the argument counts
// come from the call recorded in the workspace's innermost scope. The hooks let the run-time
// evaluate text, find and call user functions, and handle function handles; registerInterpreter
// must run before any of them or the built-ins can be used.
std::vector<vxArray> evalFunction(CallContext& ctx, std::vector<vxArray>& args) {
    if (args.empty() || args.size() > 2)
        throw HostUserError("KALVEX:eval:Arguments", "eval takes one or two arguments: eval(code) or eval(code, catchCode).");
    std::string code = requireTextOf(args[0], "The code given to eval");
    Scope* outer = innermostScope(ctx.caller);
    auto runIt = [&](const std::string& text) -> std::vector<vxArray> {
        Parser p(text);
        std::shared_ptr<const Program> prog(p.parseProgram().release());
        // When outputs are wanted and the text is one expression statement, its values are
        // returned. With nargout 1, "1+2" gives 3, while "1; 2" has two statements, runs through
        // exec and returns an empty vector.
        if (ctx.nargout > 0 && prog->script.size() == 1 && prog->script[0]->kind == SK::Expression) {
            Scope sc{&ctx.caller, outer ? outer->prog : nullptr, "", outer ? outer->call : nullptr};
            std::vector<vxArray> out;
            evaluator().evalInto(*prog->script[0]->expr, sc, out);
            return out;
        }
        Scope sc{&ctx.caller, outer ? outer->prog : nullptr, "", outer ? outer->call : nullptr};
        evaluator().exec(prog->script, sc);
        return {};
    };
    if (args.size() == 1) return runIt(code);
    // The catch code is converted before the code runs, so a second argument that is not text
    // fails before the first has had any effect.
    std::string fallback = requireTextOf(args[1], "The catch code given to eval");
    try {
        return runIt(code);
    } catch (const HostUserError&) {
        // The error counts as handled, so its location must not remain as that of the last error.
        // The fallback runs outside the try block: an error it raises goes on to the caller.
        // Exceptions of other types are not caught here.
        clearErrorLocation();
        return runIt(fallback);
    }
}

std::vector<vxArray> evalinFunction(CallContext& ctx, std::vector<vxArray>& args) {
    if (args.size() != 2) throw HostUserError("KALVEX:evalin:Arguments", "evalin takes two arguments: evalin(workspace, code).");
    std::string where = requireTextOf(args[0], "The workspace given to evalin");
    Workspace* ws = nullptr;
    if (where == "base") ws = &ctx.runtime.base();
    else if (where == "caller") ws = &ctx.caller;
    else throw HostUserError("KALVEX:evalin:Workspace", "The workspace given to evalin must be 'base' or 'caller'.");
    std::vector<vxArray> rest{args[1]};
    // Only the workspace changes; nargout is kept, so evalin returns values under the same
    // conditions as eval. Because rest holds one argument, no catch code applies.
    CallContext inner{ctx.runtime, *ws, ctx.nargout, ctx.calledByName};
    return evalFunction(inner, rest);
}

std::vector<vxArray> runFunction(CallContext& ctx, std::vector<vxArray>& args) {
    if (args.size() != 1) throw HostUserError("KALVEX:run:Arguments", "run takes one argument: the script to run.");
    std::string name = requireTextOf(args[0], "The script given to run");
    std::string path = name;
    // A file with the exact name wins. For "job" with only job.k present, the path becomes
    // "job.k". The search path is consulted only when neither exists, and with the name as it was
    // given.
    if (!stampOfFile(path).exists() && stampOfFile(path + ".k").exists()) path += ".k";
    if (!stampOfFile(path).exists()) {
        std::string found = findFile(name);
        if (found.empty()) throw HostUserError("KALVEX:run:FileNotFound", "The script '" + name + "' was not found.");
        path = found;
    }
    runScriptFile(path, ctx.caller);
    return {};
}

// Gives the call of the innermost scope, or null when there is no scope or it belongs to no
// function. Scopes made for evaluated text copy the outer call, so nargin inside eval still
// reports the counts of the surrounding function. The pointer is borrowed and must not be kept.
const CallInfo* currentCall(Workspace& ws) {
    Scope* s = innermostScope(ws);
    return s ? s->call : nullptr;
}

std::vector<vxArray> narginFunction(CallContext& ctx, std::vector<vxArray>& args) {
    if (!args.empty()) throw HostUserError("KALVEX:nargin:Arguments", "nargin of another function is not supported.");
    const CallInfo* c = currentCall(ctx.caller);
    if (!c) throw HostUserError("KALVEX:NotInFunction", "'nargin' is only valid inside a function.");
    return {vxArray::scalar(c->nargin)};
}

std::vector<vxArray> nargoutFunction(CallContext& ctx, std::vector<vxArray>& args) {
    if (!args.empty()) throw HostUserError("KALVEX:nargout:Arguments", "nargout of another function is not supported.");
    const CallInfo* c = currentCall(ctx.caller);
    if (!c) throw HostUserError("KALVEX:NotInFunction", "'nargout' is only valid inside a function.");
    return {vxArray::scalar(c->nargout)};
}

// Tries the name as given, then the search path, then the name with ".k", and returns "" when none
// is found. The order differs from runFunction, which tries the suffix before the search path.
std::string resolveReadable(const std::string& name) {
    if (stampOfFile(name).exists()) return name;
    std::string f = findFile(name);
    if (!f.empty()) return f;
    if (stampOfFile(name + ".k").exists()) return name + ".k";
    return "";
}

std::vector<vxArray> filereadFunction(CallContext&, std::vector<vxArray>& args) {
    if (args.size() != 1) throw HostUserError("KALVEX:fileread:Arguments", "fileread takes one argument: the file name.");
    std::string name = requireTextOf(args[0], "The file name");
    // The name is taken exactly as given: neither the search path nor the ".k" suffix is tried,
    // unlike in typeFunction.
    if (!stampOfFile(name).exists()) throw HostUserError("KALVEX:fileread:FileNotFound", "Could not open file '" + name + "'.");
    return {vxArray::charRowUtf8(readWholeFile(name))};
}

std::vector<vxArray> typeFunction(CallContext&, std::vector<vxArray>& args) {
    for (const auto& a : args) {
        std::string name = requireTextOf(a, "The file name");
        std::string path = resolveReadable(name);
        // Files are printed as the loop reaches them, so those before a missing one have already
        // been written when this error is raised.
        if (path.empty()) throw HostUserError("KALVEX:type:FileNotFound", "File '" + name + "' not found.");
        std::string text = readWholeFile(path);
        writeOutput("\n");
        writeOutput(text);
        // Ends an unfinished last line, so that one blank line follows the text either way: "a"
        // and "a\n" both print as "\na\n\n".
        if (!text.empty() && text.back() != '\n') writeOutput("\n");
        writeOutput("\n");
    }
    return {};
}

std::vector<vxArray> rethrowFunction(CallContext&, std::vector<vxArray>& args) {
    if (args.size() != 1 || args[0].isNull() || args[0].classID() != vxSTRUCT_CLASS)
        throw HostUserError("KALVEX:rethrow:Arguments", "rethrow takes one argument: an error structure.");
    const vxArray& s = args[0];
    int fi = s.fieldIndex("identifier"), fm = s.fieldIndex("message");
    // The index test comes first because a missing field has a negative index, which must not
    // reach fieldAt. A missing or non-text field becomes "", so a structure with only the message
    // "bad" raises an error with an empty identifier.
    std::string id = fi >= 0 && isText(s.fieldAt(0, fi)) ? textOf(s.fieldAt(0, fi)) : "";
    std::string msg = fm >= 0 && isText(s.fieldAt(0, fm)) ? textOf(s.fieldAt(0, fm)) : "";
    throw HostUserError(id, msg);
}

}  // namespace

}  // namespace kalvex::interp

namespace kalvex {

// Sets the hooks first, then adds the built-ins to the function table. The lambdas capture
// nothing; those that need the run-time reach it through Runtime::instance() and not through rt.
void registerInterpreter(Runtime& rt) {
    using namespace interp;
    rt.evaluate = [](const std::string& code, Workspace& ws) { runCode(code, ws); };
    rt.evaluateExpression = [](const std::string& text, Workspace& ws) { return evaluateExpression(text, ws); };
    // An empty optional means that no such function was found, whereas an empty vector means that
    // it ran and gave no outputs.
    rt.callUserFunction = [](const std::string& name, std::vector<vxArray>& args,
                             int nargout) -> std::optional<std::vector<vxArray>> {
        std::string path = findFile(name);
        if (path.empty()) {
            // "Class.method" or "pkg.Class.method" of a class not read yet: read the class.
            const auto& load = Runtime::instance().objectModel.ensureClassLoaded;
            bool loaded = false;
            // Tries each prefix that ends before a dot: for "pkg.Class.method" first "pkg", then
            // "pkg.Class". The load call stands to the left of ||, so later prefixes are still
            // tried after one has succeeded. Without a loader the loop does not run.
            for (std::size_t dot = name.find('.'); load && dot != std::string::npos; dot = name.find('.', dot + 1))
                loaded = load(name.substr(0, dot), "") || loaded;
            // The table is searched only after a class was loaded, since the load may have added
            // the method to it.
            const NativeFunction* fn = loaded ? Runtime::instance().findFunction(name) : nullptr;
            if (!fn) return std::nullopt;
            CallContext ctx{Runtime::instance(), Runtime::instance().currentWorkspace(), nargout, true};
            return (*fn)(ctx, args);
        }
        Scope* outer = innermostScope(Runtime::instance().currentWorkspace());
        // The program is null, so the name is not looked up among the local functions of a running
        // file.
        Scope sc{&Runtime::instance().currentWorkspace(), nullptr, "", outer ? outer->call : nullptr};
        return evaluator().callNamed(name, args, nargout, sc, nullptr);
    };
    rt.makeFunctionHandle = [](const std::string& text, Workspace& ws) {
        std::string t = text;
        std::size_t b = t.find_first_not_of(" \t");
        if (b == std::string::npos) throw HostUserError("KALVEX:str2func:Empty", "The function handle text is empty.");
        // Plain names become handle text: "  sin" turns into "@sin", while "@(x) x+1" is parsed
        // unchanged.
        if (t[b] != '@') t = "@" + t.substr(b);
        Parser p(t);
        ExprPtr e = p.parseSingleExpression();
        if (e->kind != EK::Anonymous && e->kind != EK::Handle)
            throw HostUserError("KALVEX:str2func:Invalid", "'" + text + "' is not a function handle text.");
        Scope* outer = innermostScope(ws);
        // The outer program is passed on so that the text can refer to functions local to the
        // running file.
        Scope sc{&ws, outer ? outer->prog : nullptr, "", nullptr};
        return evaluator().makeHandle(*e, sc);
    };
    rt.capturedValues = [](const vxArray& h) {
        std::vector<std::pair<std::string, vxArray>> out;
        // static_pointer_cast checks nothing, so the class and the payload are tested before it
        // and the magic value before any other member is read. Null values, other classes and
        // handles that are not anonymous give an empty list.
        if (h.isNull() || h.classID() != vxFUNCTION_CLASS || !h.data().payload()) return out;
        auto hd = std::static_pointer_cast<const HandleData>(h.data().payload());
        if (hd->magic == kHandleMagic && hd->anonymous) out = hd->captured;
        return out;
    };
    rt.callHandle = [](const vxArray& h, std::vector<vxArray>& args, int nargout) {
        if (h.isNull() || h.classID() != vxFUNCTION_CLASS)
            throw HostUserError("KALVEX:NotAFunctionHandle", "The value to call is not a function handle.");
        return evaluator().callHandle(h, args, nargout);
    };
    rt.forgetFile = [](const std::string& name) { forgetCachedFile(name); };

    rt.registerFunction("eval", evalFunction);
    rt.registerFunction("evalin", evalinFunction);
    rt.registerFunction("run", runFunction);
    rt.registerFunction("nargin", narginFunction);
    rt.registerFunction("nargout", nargoutFunction);
    rt.registerFunction("fileread", filereadFunction);
    rt.registerFunction("type", typeFunction);
    rt.registerFunction("rethrow", rethrowFunction);
}

}  // namespace kalvex
