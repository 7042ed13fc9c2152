// help, which, clc, exit and quit, registered with the run-time by the console.
#include "console/ConsoleCommands.hpp"

#include "console/Help.hpp"
#include "host/messages.hpp"
#include "refhost/core/Array.hpp"
#include "refhost/core/Runtime.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace kalvex::console {

namespace {

// Accepts a char array of at most one row, so an empty char array passes and gives an empty
// string. The null test comes first, so the class and row count are read only from a real array.
std::string textArgument(const vxArray& a, const char* fn) {
    if (a.isNull() || a.classID() != vxCHAR_CLASS || a.rows() > 1)
        throw HostUserError("KALVEX:console:InvalidArgument", std::string(fn) + " expects a name.");
    std::u16string t(a.elements<char16_t>(), a.numel());
    return ustring_to_utf8(t);
}

// Writes by length, so a zero byte in the text does not cut it short, and flushes so the text
// shows at once.
void write(const std::string& s) {
    std::fwrite(s.data(), 1, s.size(), stdout);
    std::fflush(stdout);
}

std::vector<vxArray> help(CallContext& ctx, std::vector<vxArray>& args) {
    if (args.size() > 1) throw HostUserError("KALVEX:console:InvalidArgument", "help expects one name.");
    std::string text = helpText(args.empty() ? std::string() : textArgument(args[0], "help"));
    // A call that asks for an output gets the text as a value and prints nothing.
    if (ctx.nargout > 0) return {vxArray::charRowUtf8(text)};
    write(text);
    return {};
}

std::vector<vxArray> which(CallContext& ctx, std::vector<vxArray>& args) {
    if (args.size() != 1) throw HostUserError("KALVEX:console:InvalidArgument", "which expects one name.");
    std::string text = whichText(textArgument(args[0], "which"), ctx.caller);
    if (ctx.nargout > 0) return {vxArray::charRowUtf8(text)};
    write(text);
    return {};
}

std::vector<vxArray> clc(CallContext&, std::vector<vxArray>& args) {
    if (!args.empty()) throw HostUserError("KALVEX:console:InvalidArgument", "clc takes no arguments.");
    // The codes move the cursor home and erase the screen; the terminal test keeps them out of
    // redirected output.
    if (::isatty(1)) write("\033[H\033[2J");
    return {};
}

std::vector<vxArray> leave(CallContext&, std::vector<vxArray>& args) {
    int status = 0;
    if (!args.empty() && !args[0].isNull() && args[0].classID() == vxDOUBLE_CLASS && args[0].numel() == 1)
        status = static_cast<int>(args[0].elements<double>()[0]);
    std::fflush(stdout);
    std::fflush(stderr);
    // Does not return, so no result list is needed; destructors of local objects up the call stack
    // do not run.
    std::exit(status);
}

}  // namespace

void registerConsoleCommands() {
    Runtime& rt = Runtime::instance();
    rt.registerFunction("help", help);
    rt.registerFunction("which", which);
    rt.registerFunction("clc", clc);
    // An exit or quit registered before this call is kept, whereas the three names above are
    // registered without that check.
    for (const char* name : {"exit", "quit"})
        if (!rt.findFunction(name)) rt.registerFunction(name, leave);
}

}  // namespace kalvex::console
