// The interpreter's state shared by its parts: scopes, calls, function handles, the program
// cache of parsed files, the stores of global and persistent variables and the error location.
#pragma once

#include "host/messages.hpp"
#include "refhost/core/Array.hpp"
#include "refhost/core/FileStamp.hpp"
#include "refhost/core/Runtime.hpp"
#include "refhost/interp/Interpreter.hpp"
#include "refhost/interp/Parser.hpp"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kalvex::interp {

// A parsed file and the stamp of the file it was parsed from.
struct CachedFile {
    FileStamp stamp;
    std::shared_ptr<const Program> prog;
};

// The call of a function: what nargin and nargout report inside it.
struct CallInfo {
    int nargin = 0;
    int nargout = 0;
    std::string function;
};

// Code running in a workspace: the local functions it sees, its call and its shared variables.
struct Scope {
    Scope(Workspace* w, std::shared_ptr<const Program> p, std::string f, const CallInfo* c, const Function* fn = nullptr)
        : ws(w), prog(std::move(p)), file(std::move(f)), call(c), function(fn) {}
    Workspace* ws = nullptr;
    std::shared_ptr<const Program> prog;  // local functions visible here
    std::string file;                     // for messages
    const CallInfo* call = nullptr;       // null outside functions
    const Function* function = nullptr;   // the running function, for its persistent variables
    // Variables declared global or persistent here: copies of shared values, written back to
    // their store before every call out of the scope and at its end, and read again after calls.
    std::vector<std::pair<std::string, Workspace*>> shared;
};

// The payload of a function handle made by this interpreter (told apart by its magic number from
// handles made elsewhere, which are rebuilt from their text).
constexpr std::uint32_t kHandleMagic = 0x4B564846;  // "KVHF"

struct HandleData {
    std::uint32_t magic = kHandleMagic;
    bool anonymous = false;
    std::string name;                      // named handle
    std::shared_ptr<const Program> prog;   // scope of local functions
    std::shared_ptr<Expr> anon;            // the parsed @(...) expression (owns its body)
    std::vector<std::pair<std::string, vxArray>> captured;
};

// The array and the index position that an 'end' inside an index stands for.
struct EndContext {
    const vxArray* array;
    std::size_t k, n;
};

// Everything the interpreter keeps between calls.
struct State {
    std::map<std::string, CachedFile> cache;
    // Scripts run once statement by statement, with the stamp they had: run again unchanged, a
    // short one is parsed whole and cached.
    std::map<std::string, FileStamp> streamed;
    ErrorLocation errorWhere;
    bool errorWhereSet = false;
    const void* errorObject = nullptr;
    // The calls the error has left so far, and the call depth of the last one recorded.
    std::vector<ErrorFrame> errorStack;
    std::size_t errorStackDepth = 0;
    std::vector<EndContext> ends;
    std::vector<Scope*> scopes;
    std::vector<const CallInfo*> calls;
    std::size_t parsed = 0;
    Workspace globals;
    std::map<const Function*, Workspace> persistents;
    int recursion = 0;
};

State& state();

struct ScopePush {
    explicit ScopePush(Scope& s) { state().scopes.push_back(&s); }
    ~ScopePush() { state().scopes.pop_back(); }
    ScopePush(const ScopePush&) = delete;
    ScopePush& operator=(const ScopePush&) = delete;
};

// Copies the scope's global and persistent variables to their stores, and back.
void pushShared(Scope& sc);
void pullShared(Scope& sc);

// Around a call out of a scope that has global variables: the callee sees and changes them.
struct SharedSync {
    explicit SharedSync(Scope& s) : sc(s) {
        if (!sc.shared.empty()) pushShared(sc);
    }
    ~SharedSync() {
        if (!sc.shared.empty()) pullShared(sc);
    }
    SharedSync(const SharedSync&) = delete;
    SharedSync& operator=(const SharedSync&) = delete;
    Scope& sc;
};

// Writes the shared variables back when a scope ends, also by an error.
struct SharedWriteBack {
    explicit SharedWriteBack(Scope& s) : sc(s) {}
    ~SharedWriteBack() {
        if (!sc.shared.empty()) pushShared(sc);
    }
    SharedWriteBack(const SharedWriteBack&) = delete;
    SharedWriteBack& operator=(const SharedWriteBack&) = delete;
    Scope& sc;
};

struct RecursionGuard {
    RecursionGuard() {
        if (++state().recursion > 512) {
            --state().recursion;
            throw HostUserError("KALVEX:RecursionLimit", "Maximum recursion limit of 512 reached.");
        }
    }
    ~RecursionGuard() { --state().recursion; }
    RecursionGuard(const RecursionGuard&) = delete;
    RecursionGuard& operator=(const RecursionGuard&) = delete;
};

// The parsed program of a file, from the cache while the file is unchanged.
std::shared_ptr<const Program> loadProgram(const std::string& path);
// Forgets cached programs by path, file name or name without ".k"; every one for "".
void forgetCachedFile(const std::string& name);

// The innermost scope running in the workspace, null when none is.
Scope* innermostScope(Workspace& ws);

// The UTF-8 text of a char row or a string scalar; raises "KALVEX:InvalidText" naming `what`
// otherwise.
std::string requireTextOf(const vxArray& v, const char* what);

}  // namespace kalvex::interp
