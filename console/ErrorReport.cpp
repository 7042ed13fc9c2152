// The console's report of an uncaught error, an internal failure or an interrupt.
#include "console/ErrorReport.hpp"

#include "host/messages.hpp"
#include "refhost/core/Interrupt.hpp"
#include "refhost/core/PathNames.hpp"
#include "refhost/interp/Interpreter.hpp"

#include <cstdio>
#include <exception>

namespace kalvex::console {

// Turns whatever ends a piece of work early into text on standard error and a false result.
// runGuarded calls the work; its handlers print one line built by errorLine and, for an error that
// left functions, the list from callStackLines. Both pass their text through terminalSafe. The
// place of the error comes from the interpreter's record of the last one, so it is cleared before
// the work starts.
std::string terminalSafe(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        char shown[8];
        if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F) {
            std::snprintf(shown, sizeof shown, "\\x%02X", c);
            out += shown;
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            std::snprintf(shown, sizeof shown, "\\u%04X", static_cast<unsigned char>(text[++i]));
            out += shown;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string errorLine(const HostUserError& e) {
    std::string text = e.text();
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    std::string line;
    // A text that already begins with "Error" keeps its own opening and gets no second prefix or
    // location.
    if (text.rfind("Error", 0) == 0) {
        line = text;
    } else {
        interp::ErrorLocation where = interp::lastErrorLocation();
        if (!where.file.empty()) {
            line = "Error in " + fileNameOf(where.file) + " at line " +
                   std::to_string(where.line) + ": " + text;
        } else {
            line = "Error: " + text;
        }
    }
    if (!e.identifier().empty()) line += " [" + e.identifier() + "]";
    // Needed before terminalSafe, which lets line feeds through and would leave the report on
    // several lines.
    for (char& c : line)
        if (c == '\n') c = ' ';
    return terminalSafe(line);
}

std::string callStackLines(const std::vector<interp::ErrorFrame>& calls) {
    bool inFunction = false;
    for (const auto& c : calls) inFunction = inFunction || c.function;
    if (!inFunction) return "";  // the first line names the script already
    constexpr std::size_t kShown = 10;
    std::string out;
    for (std::size_t k = 0; k < calls.size() && k < kShown; ++k)
        out += "Error in " + terminalSafe(calls[k].name) + " (line " + std::to_string(calls[k].line) + ")\n";
    // Twelve calls give ten lines and "... and 2 more calls".
    if (calls.size() > kShown) out += "... and " + std::to_string(calls.size() - kShown) + " more calls\n";
    return out;
}

namespace {

void report(const std::string& line) {
    // Buffered output of the work must come out before the report on the other stream.
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace

bool runGuarded(void (*work)(void*), void* context) {
    interp::clearErrorLocation();
    try {
        work(context);
        return true;
    } catch (const Interrupted&) {
        report("Interrupted.");
    } catch (const std::exception& failure) {
        // An error raised while an interrupt was pending is the interrupt, seen through code
        // that turned it into an error of its own.
        if (interruptRequested()) {
            report("Interrupted.");
        } else {
            report(errorLine(interp::asHostError(failure)));
            std::fputs(callStackLines(interp::lastErrorStack()).c_str(), stderr);
        }
    }
    std::fflush(stderr);
    return false;
}

}  // namespace kalvex::console
