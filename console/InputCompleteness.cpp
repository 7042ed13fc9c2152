// Completeness of an entry at the prompt: blocks, brackets, continuations, block comments and
// function definitions, which at the prompt always run to their closing end.
#include "console/InputCompleteness.hpp"

#include "host/messages.hpp"
#include "refhost/interp/Lexer.hpp"
#include "refhost/interp/Parser.hpp"

#include <string_view>

namespace kalvex::console {

namespace {

std::string_view trimmed(std::string_view line) {
    std::size_t b = line.find_first_not_of(" \t\r");
    if (b == std::string_view::npos) return {};
    std::size_t e = line.find_last_not_of(" \t\r");
    return line.substr(b, e - b + 1);
}

// A "%{" line opens a block comment (they nest), a "%}" line closes one.
bool insideBlockComment(const std::string& text) {
    int level = 0;
    std::size_t p = 0;
    while (p < text.size()) {
        std::size_t e = text.find('\n', p);
        if (e == std::string::npos) e = text.size();
        std::string_view line = trimmed(std::string_view(text).substr(p, e - p));
        if (line == "%{") ++level;
        else if (line == "%}" && level > 0) --level;
        p = e + 1;
    }
    return level > 0;
}

bool endsWithContinuation(const std::string& text) {
    std::size_t e = text.find_last_not_of(" \t\r\n");
    if (e == std::string::npos || e < 2 || text.compare(e - 2, 3, "...") != 0) return false;
    std::size_t lineStart = text.rfind('\n', e);
    std::string last = text.substr(lineStart == std::string::npos ? 0 : lineStart + 1);
    return last.find('%') == std::string::npos;
}

bool opensBlock(const interp::Token& t) {
    if (t.kind != interp::Tok::Keyword || t.depth > 0) return false;
    for (const char* k : {"function", "if", "for", "parfor", "while", "switch", "try"})
        if (t.text == k) return true;
    return false;
}

// A function file may leave its functions without end; at the prompt the end is required,
// so the blocks are counted here.
bool functionBlockOpen(const std::string& text) {
    std::vector<interp::Token> tokens;
    try {
        tokens = interp::tokenize(text);
    } catch (const HostUserError&) {
        return false;  // let the parser report it
    }
    int open = 0;
    for (const auto& t : tokens) {
        if (opensBlock(t)) ++open;
        else if (t.kind == interp::Tok::Keyword && t.depth == 0 && t.text == "end") --open;
    }
    return open > 0;
}

}  // namespace

bool definesFunctions(const std::string& text) {
    try {
        for (const auto& t : interp::tokenize(text)) {
            if (t.kind == interp::Tok::Newline || t.kind == interp::Tok::Semicolon || t.kind == interp::Tok::Comma) continue;
            return t.isKeyword("function");
        }
    } catch (const HostUserError&) {
    }
    return false;
}

bool needsMoreLines(const std::string& text) {
    if (insideBlockComment(text) || endsWithContinuation(text)) return true;
    if (definesFunctions(text)) return functionBlockOpen(text);
    try {
        interp::Parser p(text);
        p.parseProgram();
    } catch (const HostUserError& err) {
        return err.identifier() == "KALVEX:parse:Incomplete";
    }
    return false;
}

}  // namespace kalvex::console
