// Running host-language functions by name for the library, with their failure turned into a text.
#include "objects/HostCall.hpp"

#include "generator/Interruption.hpp"
#include "host/interpreter.hpp"
#include "host/messages.hpp"

#include <cassert>
#include <exception>
#include <utility>

namespace SaveVars {

Outcome callHostFunction(int nlhs, vxArray** plhs, int nrhs, const vxArray* const* prhs, const char* name) {
    for (int i = 0; i < nlhs; ++i) plhs[i] = nullptr;
    try {
        inCallFcn(nlhs, plhs, nrhs, prhs, name);
    } catch (const HostUserError& e) {
        std::string text = e.text();
        if (text.empty()) text = std::string("Error in ") + name + " (" + e.identifier() + ")";
        assert(!text.empty());  // a failure always says what failed
        return Outcome::failure(std::move(text));
    } catch (const std::exception& e) {
        // Not a user error: report it the way the host reports its own failures, as a user
        // error of the function that failed.
        HostUserError wrapped("KALVEX:savevars:HostFunctionFailed",
                              std::string(name) + ": " + (e.what()[0] ? e.what() : "internal error"));
        return Outcome::failure(wrapped.text());
    } catch (...) {
        if (interruptRequested()) throw;  // the host's interrupt error ends the call
        HostUserError wrapped("KALVEX:savevars:HostFunctionFailed", std::string(name) + ": internal error");
        return Outcome::failure(wrapped.text());
    }
    return Outcome();
}

std::string textOfResult(const vxArray* a) {
    if (!a || !vxIsChar(a)) return std::string();
    char* p = vxArrayToString(a);
    if (!p) return std::string();
    std::string s(p);
    vxFree(p);
    return s;
}

}  // namespace SaveVars
