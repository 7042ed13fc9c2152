// The interpreter's state: the program cache of parsed files, the stores of global and
// persistent variables, the scopes running now and the location of the last error.
#include "refhost/interp/InterpreterState.hpp"

#include "refhost/core/PathNames.hpp"
#include "refhost/core/Text.hpp"

#include <new>
#include <stdexcept>

namespace kalvex::interp {

// Keeps the one State of the process, built at the first call of state(), and works on it. Parsed
// programs are stored by path and reused while the file's stamp stays equal; forgetting a file
// drops its program and its streamed mark together. A scope holds copies of its shared variables,
// so pushShared must run before other code reads the stores, and pullShared before the scope reads
// its own copies again. The error functions report or reset what is recorded about the last error.
State& state() {
    static State s;
    return s;
}

void pushShared(Scope& sc) {
    // A name that the workspace no longer holds is skipped, so its stored value stays as it was.
    for (const auto& [name, store] : sc.shared)
        if (const vxArray* v = sc.ws->find(name)) store->set(name, *v);
}

void pullShared(Scope& sc) {
    for (const auto& [name, store] : sc.shared)
        if (const vxArray* v = store->find(name)) sc.ws->set(name, *v);
}

std::shared_ptr<const Program> loadProgram(const std::string& path) {
    State& st = state();
    // Taken before the text is read: if the file changes in between, the cache holds the older
    // stamp and the next load parses again.
    FileStamp stamp = stampOfFile(path);
    if (!stamp.exists()) throw HostUserError("KALVEX:FileNotFound", "Cannot open file '" + path + "'.");
    auto it = st.cache.find(path);
    if (it != st.cache.end() && it->second.stamp == stamp) return it->second.prog;
    std::string text = readWholeFile(path);
    Parser p(text, path);
    std::shared_ptr<const Program> prog(p.parseProgram().release());
    ++st.parsed;
    st.cache[path] = CachedFile{stamp, prog};
    return prog;
}

namespace {
template <class Map>
void forgetIn(Map& files, const std::string& name) {
    for (auto it = files.begin(); it != files.end();) {
        std::string b = fileNameOf(it->first);
        // "tools.k" has the stem "tools"; a file called just ".k" keeps its full name.
        std::string stem = b.size() > 2 && b.compare(b.size() - 2, 2, ".k") == 0 ? b.substr(0, b.size() - 2) : b;
        if (it->first == name || b == name || stem == name) it = files.erase(it);
        else ++it;
    }
}
}  // namespace

void forgetCachedFile(const std::string& name) {
    State& st = state();
    if (name.empty()) {
        st.cache.clear();
        st.streamed.clear();
        return;
    }
    forgetIn(st.cache, name);
    forgetIn(st.streamed, name);
}

Scope* innermostScope(Workspace& ws) {
    auto& scopes = state().scopes;
    for (auto it = scopes.rbegin(); it != scopes.rend(); ++it)
        if ((*it)->ws == &ws) return *it;
    return nullptr;
}

std::string requireTextOf(const vxArray& v, const char* what) {
    if (!isText(v))
        throw HostUserError("KALVEX:InvalidText", std::string(what) + " must be a char row vector or a string scalar.");
    return textOf(v);
}

ErrorLocation lastErrorLocation() { return state().errorWhere; }

std::vector<ErrorFrame> lastErrorStack() { return state().errorStack; }

HostUserError asHostError(const std::exception& failure) {
    // Tested first, so that a host user error keeps its own identifier and message.
    if (const auto* user = dynamic_cast<const HostUserError*>(&failure)) return *user;
    if (dynamic_cast<const std::bad_alloc*>(&failure)) return HostUserError("KALVEX:OutOfMemory", "Out of memory.");
    if (dynamic_cast<const std::length_error*>(&failure))
        return HostUserError("KALVEX:ArrayTooLarge", "The array would be larger than an array can be.");
    return HostUserError("KALVEX:InternalError", std::string("Internal error: ") + failure.what());
}

void clearErrorLocation() {
    state().errorWhere = ErrorLocation{};
    state().errorWhereSet = false;
    state().errorObject = nullptr;
    state().errorStack.clear();
    state().errorStackDepth = 0;
}

std::size_t filesParsed() { return state().parsed; }

}  // namespace kalvex::interp
