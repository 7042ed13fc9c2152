// The interpreter interface the library uses, over the reference host's run-time.
#include "host/interpreter.hpp"
#include "host/interrupt.hpp"
#include "host/messages.hpp"
#include "refhost/core/Interrupt.hpp"
#include "refhost/core/Array.hpp"
#include "refhost/core/Runtime.hpp"

using kalvex::Runtime;
using kalvex::Workspace;

// Ctrl-C for the library: the console's interrupt request, and the error interpreted code
// meets at its next statement. (Defined here, beside inCallFcn, so that every program that
// links the host has them.)
bool inIsInterruptPending() noexcept { return kalvex::interruptRequested(); }
void inRaiseInterrupt() { throw kalvex::Interrupted{}; }

void inCallFcn(int nargout, vxArray** outputs, int nargin, const vxArray* const* inputs, const char* name) {
    std::vector<vxArray> args;
    args.reserve(static_cast<std::size_t>(nargin));
    for (int i = 0; i < nargin; ++i) args.push_back(inputs[i] ? *inputs[i] : vxArray());
    std::vector<vxArray> results = kalvex::callFunction(name, std::move(args), nargout, true);
    if (static_cast<int>(results.size()) < nargout)
        throw HostUserError("KALVEX:TooManyOutputs", std::string("Too many output arguments for '") + name + "'.");
    for (int i = 0; i < nargout; ++i) outputs[i] = new vxArray(std::move(results[static_cast<std::size_t>(i)]));
}

int inEvalExpInDesiredWS(const std::string& text, vxWorkspace* ws, int nargout, vxArray** result, bool) {
    Runtime& rt = Runtime::instance();
    // Without a workspace the text runs in the current one. The cast undoes the one made by the
    // two getters below.
    Workspace* w = ws ? reinterpret_cast<Workspace*>(ws) : &rt.currentWorkspace();
    try {
        if (nargout > 0) {
            if (!rt.evaluateExpression) return 1;
            vxArray v = rt.evaluateExpression(text, *w);
            // With a null result the expression is still evaluated and its value dropped.
            if (result) *result = new vxArray(std::move(v));
        } else {
            if (!rt.evaluate) return 1;
            rt.evaluate(text, *w);
        }
        return 0;
    } catch (const HostUserError&) {
        return 1;
    }
}

// Gives the same workspace as inGetCurrentWorkSpacePointer.
vxWorkspace* inGetCallersWorkSpace() {
    return reinterpret_cast<vxWorkspace*>(&Runtime::instance().currentWorkspace());
}

vxWorkspace* inGetCurrentWorkSpacePointer() {
    return reinterpret_cast<vxWorkspace*>(&Runtime::instance().currentWorkspace());
}
