// Host functions about the session: clear, fschange, version.
#include "refhost/services/FileFunctions.hpp"
#include "refhost/services/FunctionSupport.hpp"

namespace kalvex::services {

namespace {

void forget(const std::string& name) {
    Runtime& rt = Runtime::instance();
    if (rt.forgetFile) rt.forgetFile(name);
}

void removeMatching(Workspace& ws, const std::string& pattern) {
    for (const auto& name : ws.names())
        if (wildcardMatch(pattern, name)) ws.remove(name);
}

// clear                     removes every variable of the caller's workspace
// clear a b*                removes those variables (* and ? select several) and forgets the
//                           script or function files of the exact names
// clear variables           removes every variable
// clear functions           forgets every file
// clear all                 both
// A library that calls clear by name (through the host interface) only asks the host to forget
// cached copies of the named files: such a call never removes a variable.
Results clear(CallContext& ctx, Args& args) {
    checkOutputs("clear", ctx, 0);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < args.size(); ++i) names.push_back(requireText("clear", args, i + 1));
    for (const auto& n : names)
        if (!n.empty() && n[0] == '-') fail("clear", "unknownOption", "unknown option '" + n + "'.");
    if (ctx.calledByName) {
        for (const auto& n : names) {
            if (n == "all" || n == "functions")
                forget("");
            else if (!n.empty() && n != "variables" && !hasWildcard(n))
                forget(n);
        }
        return {};
    }
    if (names.empty()) {
        ctx.caller.clear();
        return {};
    }
    for (const auto& n : names) {
        if (n == "all") {
            ctx.caller.clear();
            forget("");
        } else if (n == "functions") {
            forget("");
        } else if (n == "variables") {
            ctx.caller.clear();
        } else if (hasWildcard(n)) {
            removeMatching(ctx.caller, n);
        } else if (!n.empty()) {
            ctx.caller.remove(n);
            forget(n);
        }
    }
    return {};
}

// fschange(path): tells the host that a file changed. The reference host keeps no cache of
// folder listings, so there is nothing to refresh; the argument is still checked.
Results fschange(CallContext& ctx, Args& args) {
    checkInputs("fschange", args, 1, 1);
    checkOutputs("fschange", ctx, 0);
    requireText("fschange", args, 1);
    return {};
}

Results version(CallContext& ctx, Args& args) {
    checkInputs("version", args, 0, 0);
    checkOutputs("version", ctx, 1);
    return {charResult(kHostVersion)};
}

}  // namespace

void registerSessionFunctions(Runtime& rt) {
    rt.registerFunction("clear", clear);
    rt.registerFunction("fschange", fschange);
    rt.registerFunction("version", version);
}

}  // namespace kalvex::services
