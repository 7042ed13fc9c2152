// The helper layer for registered functions: definition, errors, argument checks.
#include "refhost/core/Arguments.hpp"

#include "host/messages.hpp"

#include <algorithm>

namespace kalvex {

// Wraps native functions for the run-time's table and gives them one way to report errors. The
// wrapper that define registers checks the output count, calls the function and trims its results;
// the function itself can check its argument counts first and then read single text arguments.
// Each refusal goes through fail, which throws, so the code after a check may rely on what was
// checked.
void define(Runtime& rt, const std::string& name, NativeFunction fn, int maxOut) {
    rt.registerFunction(name, [name, maxOut, fn = std::move(fn)](CallContext& ctx, std::vector<vxArray>& args) {
        if (ctx.nargout > maxOut) fail(name, "TooManyOutputs", "too many output arguments.");
        std::vector<vxArray> out = fn(ctx, args);
        // A call that asks for no output may still hand back one result: with nargout 0 and three
        // results, one is kept.
        std::size_t most = static_cast<std::size_t>(std::max(ctx.nargout, 1));
        if (out.size() > most) out.resize(most);
        return out;
    });
}

void fail(const std::string& fn, const std::string& reason, const std::string& text) {
    throw HostUserError("KALVEX:" + fn + ":" + reason, fn + ": " + text);
}

void checkArgs(const std::string& fn, const Args& args, std::size_t minCount, std::size_t maxCount) {
    if (args.size() < minCount) fail(fn, "NotEnoughInputs", "not enough input arguments.");
    if (args.size() > maxCount) fail(fn, "TooManyInputs", "too many input arguments.");
    for (const vxArray& a : args)
        if (a.isNull()) fail(fn, "UndefinedInput", "an input argument has no value.");
}

void checkNargout(const std::string& fn, const CallContext& ctx, int maxOut) {
    if (ctx.nargout > maxOut) fail(fn, "TooManyOutputs", "too many output arguments.");
}

std::string requireText(const std::string& fn, const vxArray& a, const std::string& what) {
    if (!isText(a)) fail(fn, "NotText", what + " must be a character vector or a string scalar.");
    return textOf(a);
}

}  // namespace kalvex
