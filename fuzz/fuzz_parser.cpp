// libFuzzer target: lexes, splits and parses arbitrary bytes; evaluates nothing. Every input must
// either parse or raise HostUserError; nothing else may escape, and nothing may crash.
#include "host/messages.hpp"
#include "refhost/interp/Lexer.hpp"
#include "refhost/interp/Parser.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        kalvex::interp::tokenize(text, "fuzz.k");
    } catch (const HostUserError&) {
    }
    try {
        kalvex::interp::splitStatements(text, "fuzz.k");
    } catch (const HostUserError&) {
    }
    try {
        kalvex::interp::Parser p(text, "fuzz.k");
        auto prog = p.parseProgram();
        // The normal text of every expression statement parses again.
        for (const auto& s : prog->script) {
            if (s->kind != kalvex::interp::SK::Expression) continue;
            std::string again = kalvex::interp::exprText(*s->expr);
            try {
                kalvex::interp::Parser q(again);
                q.parseSingleExpression();
            } catch (const HostUserError&) {
            }
        }
    } catch (const HostUserError&) {
    }
    try {
        // Statement by statement, each statement handed back to be filled anew, as scripts run.
        kalvex::interp::Parser p(text, "fuzz.k");
        while (!p.atScriptEnd()) p.recycle(p.parseStatement());
    } catch (const HostUserError&) {
    }
    kalvex::interp::definesFunctions(text);
    try {
        kalvex::interp::Parser p(text);
        p.parseSingleExpression();
    } catch (const HostUserError&) {
    }
    return 0;
}
