// Functions about functions and the session: feval, cellfun, arrayfun, func2str, str2func,
// feature, tic, toc.
#include "refhost/builtins/Builtins.hpp"
#include "refhost/builtins/Common.hpp"
#include "refhost/core/Output.hpp"

#include "host/messages.hpp"
#include "host/services.hpp"

#include <chrono>
#include <cstdio>
#include <cstring>

namespace kalvex::builtins {

namespace {

// Something callable: a function handle or the name of a function.
struct Callee {
    // Exactly one of the two is set by calleeFrom; invoke tests the handle first and uses the name
    // only when the handle is null.
    vxArray handle;
    std::string name;
};

// Sorts the function argument into a handle or a name. Only an empty name is refused here; whether
// the function exists is not looked up until invoke calls it.
Callee calleeFrom(const std::string& fn, const vxArray& f) {
    Callee c;
    if (f.classID() == vxFUNCTION_CLASS) {
        c.handle = f;
        return c;
    }
    if (isText(f)) {
        c.name = textOf(f);
        if (c.name.empty()) fail(fn, "InvalidFunction", "the function name is empty.");
        return c;
    }
    fail(fn, "InvalidFunction", "the function must be a function handle or a function name, not " + f.className() + ".");
}

// Takes the arguments by value, so a caller can keep its own list for later use, as applyEach does
// for its error handler.
Results invoke(const std::string& fn, const Callee& c, Args args, int nargout) {
    if (c.handle) {
        Runtime& rt = Runtime::instance();
        // Handles are run through a hook that may not be installed; functions given by name go to
        // callFunction and don't need it.
        if (!rt.callHandle) fail(fn, "NoInterpreter", "function handles cannot be called: no interpreter is installed.");
        return rt.callHandle(c.handle, args, nargout);
    }
    std::string name = c.name;
    // An alias that applies only to functions called by name.
    if (name == "prodofsize") name = "numel";
    return callFunction(name, std::move(args), nargout);
}

Results fnFeval(CallContext& ctx, Args& args) {
    checkArgs("feval", args, 1, 100000);
    Callee c = calleeFrom("feval", args[0]);
    // The first argument is the function itself, so only those after it are passed on. The
    // caller's nargout goes through unchanged.
    Args rest(args.begin() + 1, args.end());
    return invoke("feval", c, std::move(rest), ctx.nargout);
}

// cellfun and arrayfun: calls the function for every element and collects the results.
Results applyEach(const std::string& fn, CallContext& ctx, Args& args, bool cells) {
    checkArgs(fn, args, 2, 100000);
    Callee c = calleeFrom(fn, args[0]);
    bool uniform = true;
    vxArray errorHandler;
    std::size_t end = args.size();
    // Trailing name/value options.
    while (end >= 4 || (end >= 3 && isText(args[end - 2]))) {
        const vxArray& name = args[end - 2];
        if (!isText(name)) break;
        std::string n = textOf(name);
        if (equalsIgnoreCase(n, "UniformOutput")) {
            uniform = truthOf(args[end - 1]);
        } else if (equalsIgnoreCase(n, "ErrorHandler")) {
            errorHandler = args[end - 1];
            if (errorHandler.classID() != vxFUNCTION_CLASS)
                fail(fn, "InvalidErrorHandler", "the error handler must be a function handle.");
        } else {
            // A text that is not a known option name is an ordinary input, so the scan stops and
            // leaves it among the arrays.
            break;
        }
        end -= 2;
    }
    if (end < 2) fail(fn, "NotEnoughInputs", "no arrays are given.");
    std::vector<vxArray> inputs(args.begin() + 1, args.begin() + static_cast<std::ptrdiff_t>(end));
    const std::vector<vxSize> dims = inputs[0].dims();
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (cells && inputs[i].classID() != vxCELL_CLASS)
            fail(fn, "NotCell", "input " + std::to_string(i + 2) + " must be a cell array, not " + inputs[i].className() + ".");
        if (inputs[i].dims() != dims)
            fail(fn, "SizeMismatch", "all the arrays must have the same size (" + dimsText(dims) + " and " +
                                         dimsText(inputs[i].dims()) + ").");
    }
    vxSize n = product(dims);
    // With nargout 0 there is still room for one result, so a value the function returns anyway
    // can be kept.
    int nout = std::max(ctx.nargout, 1);
    std::vector<vxArray> outs(static_cast<std::size_t>(nout));
    // Uniform outputs stay null until the first value arrives, because its class decides the class
    // of the whole array.
    for (int o = 0; o < nout; ++o) outs[static_cast<std::size_t>(o)] = uniform ? vxArray() : vxArray::cell(dims);
    std::vector<vxArray> full(inputs.size());
    // Converted once before the loop, so that elements are read from full arrays without
    // converting again for each k.
    for (std::size_t i = 0; i < inputs.size(); ++i) full[i] = sparseToFull(inputs[i]);
    for (vxSize k = 0; k < n; ++k) {
        Args callArgs;
        for (const vxArray& in : full) {
            if (cells) {
                const vxArray& e = in.cellAt(k);
                // A cell that was never filled is passed to the function as a 0x0 double.
                callArgs.push_back(e.isNull() ? vxArray::numeric(vxDOUBLE_CLASS, {0, 0}) : e);
            } else {
                // A function handle is passed whole, as it has no elements to pick out.
                callArgs.push_back(in.classID() == vxFUNCTION_CLASS ? in : elementOf(in, k));
            }
        }
        Results r;
        try {
            r = invoke(fn, c, callArgs, ctx.nargout);
        } catch (const HostUserError& e) {
            // Without a handler the error leaves the loop and the results so far are dropped. With
            // one, the handler gets a struct describing the error, then the original arguments,
            // and its results pass the same checks below as the function's own.
            if (!errorHandler) throw;
            vxArray s = vxArray::structArray({1, 1}, {"message", "identifier", "index"});
            s.setFieldAt(0, 0, charResult(e.text()));
            s.setFieldAt(0, 1, charResult(e.identifier()));
            // The index is counted from 1 for the host language, so the failure at k = 0 is
            // reported as 1.
            s.setFieldAt(0, 2, vxArray::scalar(static_cast<double>(k + 1)));
            Args handlerArgs{s};
            handlerArgs.insert(handlerArgs.end(), callArgs.begin(), callArgs.end());
            r = Runtime::instance().callHandle(errorHandler, handlerArgs, ctx.nargout);
        }
        // A function that returns nothing is accepted when no output was asked for. In uniform
        // mode clearing outs makes the whole call return nothing, and the bound on outs.size()
        // below then skips values from later elements.
        if (ctx.nargout == 0 && r.empty()) {
            if (uniform) outs.clear();
            continue;
        }
        if (static_cast<int>(r.size()) < nout) fail(fn, "TooFewOutputs", "the function returned too few outputs.");
        for (int o = 0; o < nout && o < static_cast<int>(outs.size()); ++o) {
            const vxArray& v = r[static_cast<std::size_t>(o)];
            vxArray& out = outs[static_cast<std::size_t>(o)];
            if (!uniform) {
                out.setCell(k, v);
                continue;
            }
            if (v.isNull() || v.numel() != 1 || !isNumberLike(v) || v.isSparse())
                fail(fn, "NotScalarOutput",
                     "the function returned a non-scalar value; set 'UniformOutput' to false to collect any values.");
            // The first value fixes the class: if it is double and a later one is logical, the
            // call fails instead of converting.
            if (!out) {
                out = vxArray::numeric(v.classID(), dims, v.isComplex());
            } else if (out.classID() != v.classID()) {
                fail(fn, "MixedOutputClasses", "the function returned values of classes " + out.className() + " and " +
                                                   v.className() + "; set 'UniformOutput' to false.");
            }
            // The first complex value after real ones needs a complex array. At k = 2, elements 0
            // and 1 are carried over with a zero imaginary part, and element 2 is stored further
            // down.
            if (v.isComplex() && !out.isComplex()) {
                vxArray widened = vxArray::numeric(out.classID(), dims, true);
                for (vxSize j = 0; j < k; ++j) storeElement(widened, j, realAt(out, j), 0.0);
                out = widened;
            }
            if (out.isComplex() && !v.isComplex()) {
                if (isIntegerClass(v.classID()) && (v.classID() == vxINT64_CLASS || v.classID() == vxUINT64_CLASS)) {
                    // A complex 64-bit element takes 16 bytes, real part first, so element 3
                    // starts at byte 48. The bytes are copied directly because a double cannot
                    // hold every 64-bit integer exactly.
                    std::memcpy(out.mut().bytes.data() + 16 * k, v.data().bytes.data(), 8);
                } else {
                    storeElement(out, k, realAt(v, 0), 0.0);
                }
            } else {
                copyElement(v, 0, out, k);
            }
        }
    }
    // Outputs are still null here when there were no elements, so an empty input gives an empty
    // double of the same size.
    for (auto& o : outs)
        if (!o) o = vxArray::numeric(vxDOUBLE_CLASS, dims);
    return outs;
}

std::string handleText(const vxArray& h) {
    const std::string& t = h.data().text();
    // A handle to a named function shows the name alone; an anonymous function its full text.
    if (t.size() > 1 && t[0] == '@' && t[1] != '(') return t.substr(1);
    return t;
}

Results fnFunc2str(CallContext&, Args& args) {
    checkArgs("func2str", args, 1, 1);
    if (args[0].classID() != vxFUNCTION_CLASS)
        fail("func2str", "NotFunctionHandle", "the input must be a function handle, not " + args[0].className() + ".");
    return {charResult(handleText(args[0]))};
}

Results fnStr2func(CallContext& ctx, Args& args) {
    checkArgs("str2func", args, 1, 1);
    std::string t = requireText("str2func", args[0], "The function text");
    if (t.empty()) fail("str2func", "EmptyText", "the function text is empty.");
    Runtime& rt = Runtime::instance();
    if (!rt.makeFunctionHandle) fail("str2func", "NoInterpreter", "function handles cannot be made: no interpreter is installed.");
    // Accepts names with or without the sign, so "sin" and "@sin" make the same handle and text
    // from func2str can be turned back.
    if (t[0] != '@') t = "@" + t;
    return {rt.makeFunctionHandle(t, ctx.caller)};
}

Results fnFeature(CallContext& ctx, Args& args) {
    checkArgs("feature", args, 1, 2);
    std::string name = requireText("feature", args[0], "The feature name");
    // Read before the change, so a call that sets the feature can return its previous value.
    int old = svIsFeatureEnabled(name);
    if (args.size() == 2) {
        double v = requireScalar("feature", args[1], "The feature value");
        svSetFeature(name, v != 0 ? 1 : 0);
        if (ctx.nargout == 0) return {};
    }
    return {vxArray::scalar(old)};
}

using Clock = std::chrono::steady_clock;

// The start time shared by tic and toc without a timer value. It is initialized on first use, so
// it holds a time even if tic never ran; ticCalled tells the two cases apart.
Clock::time_point& ticTime() {
    static Clock::time_point t = Clock::now();
    return t;
}

bool& ticCalled() {
    static bool called = false;
    return called;
}

Results fnTic(CallContext& ctx, Args& args) {
    checkArgs("tic", args, 0, 0);
    Clock::time_point now = Clock::now();
    // With an output, the time is handed to the caller and the shared timer is left alone, so
    // separate timers don't disturb each other or a plain tic.
    if (ctx.nargout > 0) {
        vxArray id = vxArray::numeric(vxUINT64_CLASS, {1, 1});
        // Nanoseconds since the steady clock's own epoch, which is not a calendar time; the number
        // has meaning only when toc compares it with the same clock.
        std::uint64_t ns = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count());
        std::memcpy(id.mut().bytes.data(), &ns, 8);
        return {id};
    }
    ticTime() = now;
    ticCalled() = true;
    return {};
}

Results fnToc(CallContext& ctx, Args& args) {
    checkArgs("toc", args, 0, 1);
    // Taken before the timer argument is examined, so that work is not counted in the elapsed
    // time.
    Clock::time_point now = Clock::now();
    double seconds;
    if (args.size() == 1) {
        if (args[0].classID() != vxUINT64_CLASS || args[0].numel() != 1)
            fail("toc", "InvalidTimer", "the timer must be a value that tic returned.");
        std::uint64_t ns = uint64At(args[0], 0);
        // Reverses the conversion in fnTic to get back a time point of the same clock.
        auto start = Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(ns)));
        seconds = std::chrono::duration<double>(now - start).count();
    } else {
        if (!ticCalled()) fail("toc", "NoTic", "call tic before toc.");
        seconds = std::chrono::duration<double>(now - ticTime()).count();
    }
    if (ctx.nargout == 0) {
        char line[64];
        // The fixed text takes 26 characters, which leaves 37 for the number and one for the
        // terminator; snprintf would cut a longer line short.
        std::snprintf(line, sizeof line, "Elapsed time is %.6f seconds.\n", seconds);
        writeOutput(line);
        return {};
    }
    return {vxArray::scalar(seconds)};
}

}  // namespace

void registerFunctions(Runtime& rt) {
    define(rt, "feval", fnFeval, kAnyOutputs);
    // The lambdas supply the name used in error messages and the flag that makes applyEach demand
    // cell arrays and pass their contents; arrayfun passes elements instead.
    define(rt, "cellfun", [](CallContext& c, Args& a) { return applyEach("cellfun", c, a, true); }, kAnyOutputs);
    define(rt, "arrayfun", [](CallContext& c, Args& a) { return applyEach("arrayfun", c, a, false); }, kAnyOutputs);
    define(rt, "func2str", fnFunc2str);
    define(rt, "str2func", fnStr2func);
    define(rt, "feature", fnFeature);
    define(rt, "tic", fnTic);
    define(rt, "toc", fnToc);
}

}  // namespace kalvex::builtins
