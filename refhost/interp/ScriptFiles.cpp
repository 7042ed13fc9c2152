// Script files run by name or by run(). A script that defines no functions is parsed and run one
// statement at a time. On its first run no tree outlives its statement; a short script run again
// unchanged keeps its statements on that run, and its tree is then cached by the file's stamp and
// run from the cache while the file stays unchanged. A file that defines functions is parsed whole
// and cached (loadProgram): its functions must be known before its first statement runs.
#include "refhost/interp/Evaluator.hpp"

#include "refhost/core/FileStamp.hpp"

namespace kalvex::interp {

namespace {

// Scripts above this size are never cached: each run streams them again. A parsed tree takes
// up to about 50 times its text (generated scripts of many small statements), so a tree kept until
// the end of the session is worth it only for a short script that runs again and again.
constexpr std::int64_t kLargestCachedScript = 64 << 10;

bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

// Whether the whole word "function" occurs where a statement may start: nothing but blanks
// before it on its line, or a ';' or ',' as the last character before it that is not a blank.
// Everywhere else (in a comment or a text after other code, after a '.', inside a longer name)
// it cannot be the keyword that begins a function.
bool mayHoldAFunctionDefinition(std::string_view text) {
    constexpr std::string_view word = "function";
    for (std::size_t p = text.find(word); p != std::string_view::npos; p = text.find(word, p + 1)) {
        const std::size_t after = p + word.size();
        if ((p > 0 && isNameChar(text[p - 1])) || (after < text.size() && isNameChar(text[after]))) continue;
        std::size_t q = p;
        while (q > 0 && isBlank(text[q - 1])) --q;
        if (q == 0 || text[q - 1] == '\n' || text[q - 1] == ';' || text[q - 1] == ',') return true;
    }
    return false;
}

}  // namespace

// Whether the text defines a function: the keyword function where a statement starts. Only a
// text that holds the word where a statement may start is read token by token. A text the lexer
// refuses counts as one that does: the whole parse then reports its error before anything runs,
// as it always did.
bool definesFunctions(std::string_view text) {
    if (!mayHoldAFunctionDefinition(text)) return false;
    try {
        Lexer lex(text);
        Tok previous = Tok::Newline;
        for (;;) {
            const Token t = lex.next();
            if (t.kind == Tok::EndOfInput) return false;
            if (t.isKeyword("function") &&
                (previous == Tok::Newline || previous == Tok::Semicolon || previous == Tok::Comma))
                return true;
            previous = t.kind;
        }
    } catch (const HostUserError&) {
        return true;
    }
}

bool Evaluator::runScriptStreamed(const std::string& path, Workspace& ws, const CallInfo* call) {
    State& st = state();
    const FileStamp stamp = stampOfFile(path);
    if (!stamp.exists()) return false;
    const auto cached = st.cache.find(path);
    if (cached != st.cache.end() && cached->second.stamp == stamp) return false;
    const bool cacheable = stamp.size <= kLargestCachedScript;
    // Run again unchanged: this run keeps its statements, and the tree is cached once complete.
    bool keep = false;
    if (cacheable) {
        const auto seen = st.streamed.find(path);
        keep = seen != st.streamed.end() && seen->second == stamp;
    }
    const std::string text = readWholeFile(path);
    if (definesFunctions(text)) return false;
    if (cacheable && !keep) st.streamed[path] = stamp;
    ++st.parsed;

    // The script's scope sees a program of its own, without functions, as a cached one would.
    auto prog = std::make_shared<Program>();
    prog->file = path;
    RecursionGuard rg;
    Parser p(text, path);
    Scope sc{&ws, prog, path, call};
    FrameGuard fg(Frame{&ws, path, ""});
    SharedWriteBack wb(sc);
    bool ended = false;
    while (!p.atScriptEnd()) {
        StmtPtr s = p.parseStatement();
        // return ends the script; so does a break or continue outside a loop, as in a whole run.
        // A run that keeps its statements reads the rest without running it.
        if (!ended && execStmt(*s, sc) != Flow::Normal) {
            ended = true;
            if (!keep) break;
        }
        if (keep) prog->script.push_back(std::move(s));
        else p.recycle(std::move(s));
    }
    if (keep) {
        st.streamed.erase(path);
        st.cache[path] = CachedFile{stamp, prog};
    }
    return true;
}

}  // namespace kalvex::interp
