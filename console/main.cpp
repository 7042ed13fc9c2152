// kalvex: the console of the reference host.
//
//   kalvex FILE.k        runs the script in the base workspace (its folder joins the search path)
//   kalvex -e 'CODE'     runs the code
//   kalvex               an interactive prompt on a terminal; otherwise runs standard input
//
// An error that no try/catch handles is printed to standard error as one line that begins with
// "Error" and ends with the identifier in brackets; the exit status is then 1.
#include "driver/ModuleEntry.hpp"
#include "host/messages.hpp"
#include "refhost/core/PathNames.hpp"
#include "refhost/core/Runtime.hpp"
#include "refhost/core/SearchPath.hpp"
#include "refhost/interp/Interpreter.hpp"
#include "refhost/interp/Parser.hpp"
#include "refhost/services/Warnings.hpp"
#include "refhost/startup/HostStartup.hpp"

#include <histedit.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>

namespace {

std::string errorLine(const HostUserError& e) {
    std::string text = e.text();
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    std::string line;
    if (text.rfind("Error", 0) == 0) {
        line = text;
    } else {
        kalvex::interp::ErrorLocation where = kalvex::interp::lastErrorLocation();
        if (!where.file.empty()) {
            line = "Error in " + kalvex::fileNameOf(where.file) + " at line " +
                   std::to_string(where.line) + ": " + text;
        } else {
            line = "Error: " + text;
        }
    }
    if (!e.identifier().empty()) line += " [" + e.identifier() + "]";
    for (char& c : line)
        if (c == '\n') c = ' ';
    return line;
}

// Runs one piece of work; prints an uncaught error. Returns false on error.
template <class F>
bool guarded(F&& work) {
    kalvex::interp::clearErrorLocation();
    try {
        work();
        return true;
    } catch (const HostUserError& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", errorLine(e).c_str());
    } catch (const HostInternalError& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "Error: internal error: %s [KALVEX:InternalError]\n", e.what());
    } catch (const std::bad_alloc&) {
        std::fflush(stdout);
        std::fprintf(stderr, "Error: out of memory [KALVEX:OutOfMemory]\n");
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "Error: %s [KALVEX:InternalError]\n", e.what());
    }
    std::fflush(stderr);
    return false;
}

std::string absolutePath(const std::string& p) {
    char buf[PATH_MAX];
    if (::realpath(p.c_str(), buf)) return buf;
    return p;
}

// True when the text ends inside a block, a bracket or a continuation: read another line.
bool incomplete(const std::string& text) {
    std::size_t e = text.find_last_not_of(" \t\r\n");
    if (e != std::string::npos && e >= 2 && text.compare(e - 2, 3, "...") == 0) {
        std::size_t lineStart = text.rfind('\n', e);
        std::string last = text.substr(lineStart == std::string::npos ? 0 : lineStart + 1);
        if (last.find('%') == std::string::npos) return true;
    }
    try {
        kalvex::interp::Parser p(text);
        p.parseProgram();
    } catch (const HostUserError& err) {
        return err.identifier() == "KALVEX:parse:Incomplete";
    }
    return false;
}

bool continuing = false;
const char* prompt(EditLine*) { return continuing ? "   " : ">> "; }

int interactive(const char* argv0) {
    EditLine* el = el_init(argv0, stdin, stdout, stderr);
    History* hist = history_init();
    HistEvent ev;
    history(hist, &ev, H_SETSIZE, 1000);
    // History survives sessions in ~/.kalvex_history (unless KALVEX_HISTORY names another file;
    // an empty KALVEX_HISTORY keeps none).
    std::string historyFile;
    if (const char* h = std::getenv("KALVEX_HISTORY")) historyFile = h;
    else if (const char* home = std::getenv("HOME")) historyFile = std::string(home) + "/.kalvex_history";
    if (!historyFile.empty()) history(hist, &ev, H_LOAD, historyFile.c_str());
    el_set(el, EL_HIST, history, hist);
    el_set(el, EL_PROMPT, prompt);
    el_set(el, EL_EDITOR, "emacs");
    el_set(el, EL_SIGNAL, 1);
    std::string buffer;
    for (;;) {
        int count = 0;
        const char* line = el_gets(el, &count);
        if (!line || count <= 0) break;
        buffer += line;
        if (buffer.empty() || buffer.back() != '\n') buffer += '\n';
        if (incomplete(buffer)) {
            continuing = true;
            continue;
        }
        continuing = false;
        std::string code = buffer;
        buffer.clear();
        if (code.find_first_not_of(" \t\r\n") == std::string::npos) continue;
        std::string entry = code;
        if (!entry.empty() && entry.back() == '\n') entry.pop_back();
        history(hist, &ev, H_ENTER, entry.c_str());
        if (!historyFile.empty()) history(hist, &ev, H_SAVE, historyFile.c_str());
        guarded([&] { kalvex::interp::runCode(code, kalvex::Runtime::instance().base()); });
    }
    std::printf("\n");
    history_end(hist);
    el_end(el);
    return 0;
}

void usage() {
    std::fprintf(stderr,
                 "usage: kalvex [FILE.k]\n"
                 "       kalvex -e CODE\n"
                 "Without arguments, kalvex reads code from a terminal prompt or from standard input.\n");
}

}  // namespace

int main(int argc, char** argv) {
    kalvex::initializeHost();
    KLInitialize_libqxsavevars();
    kalvex::setWarningPrinter([](const kalvex::Warning& w) {
        std::fflush(stdout);
        if (w.identifier.empty()) std::fprintf(stderr, "Warning: %s\n", w.text.c_str());
        else std::fprintf(stderr, "Warning: %s [%s]\n", w.text.c_str(), w.identifier.c_str());
        std::fflush(stderr);
    });
    kalvex::Workspace& base = kalvex::Runtime::instance().base();
    for (const char* name : {"exit", "quit"}) {
        if (kalvex::Runtime::instance().findFunction(name)) continue;
        kalvex::Runtime::instance().registerFunction(name, [](kalvex::CallContext&, std::vector<vxArray>& args) -> std::vector<vxArray> {
            int status = 0;
            if (!args.empty() && !args[0].isNull() && args[0].classID() == vxDOUBLE_CLASS && args[0].numel() == 1)
                status = static_cast<int>(args[0].elements<double>()[0]);
            std::fflush(stdout);
            std::fflush(stderr);
            std::exit(status);
        });
    }

    if (argc >= 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
        usage();
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "-e") == 0) {
        if (argc != 3) {
            usage();
            return 2;
        }
        std::string code = argv[2];
        bool ok = guarded([&] { kalvex::interp::runCode(code, base); });
        std::fflush(stdout);
        return ok ? 0 : 1;
    }
    if (argc == 2) {
        std::string path = absolutePath(argv[1]);
        kalvex::addSearchFolder(kalvex::folderOf(path));
        bool ok = guarded([&] { kalvex::interp::runScriptFile(path, base); });
        std::fflush(stdout);
        return ok ? 0 : 1;
    }
    if (argc > 2) {
        usage();
        return 2;
    }
    if (::isatty(0)) return interactive(argv[0]);
    std::string code((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    bool ok = guarded([&] { kalvex::interp::runCode(code, base); });
    std::fflush(stdout);
    return ok ? 0 : 1;
}
