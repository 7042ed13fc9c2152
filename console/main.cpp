// kalvex: the console of the reference host.
//
//   kalvex FILE[.k]      runs the script in the base workspace (its folder joins the search path)
//   kalvex -e 'CODE'     runs the code
//   kalvex               an interactive prompt on a terminal; otherwise runs standard input
//                        entry by entry, as if it were typed
//   kalvex --version     prints the version;  kalvex --help  prints the usage
//
// An error that no try/catch handles is printed to standard error as one line that begins with
// "Error" and ends with the identifier in brackets; the exit status is then 1.
#include "console/ConsoleCommands.hpp"
#include "console/Entries.hpp"
#include "console/ErrorReport.hpp"
#include "console/LibraryPlugin.hpp"
#include "console/Prompt.hpp"
#include "refhost/core/PathNames.hpp"
#include "refhost/core/Runtime.hpp"
#include "refhost/core/SearchPath.hpp"
#include "refhost/interp/Interpreter.hpp"
#include "refhost/services/Warnings.hpp"
#include "refhost/startup/HostStartup.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#ifndef KALVEX_VERSION
#define KALVEX_VERSION "unknown"
#endif

namespace {

using kalvex::console::guarded;

const char* const kVersionLine = "kalvex " KALVEX_VERSION " (reference host, libqxsavevars)";

void usage(std::FILE* to) {
    std::fprintf(to,
                 "usage: kalvex [FILE[.k]]\n"
                 "       kalvex -e CODE\n"
                 "       kalvex --version | --help\n"
                 "Without arguments, kalvex reads code from a terminal prompt or from standard input\n"
                 "(a statement, block or function definition at a time, as typed at the prompt).\n"
                 "The prompt keeps its history in %s.\n",
                 kalvex::console::historyFilePath().empty() ? "no file (KALVEX_HISTORY is empty)"
                                                            : kalvex::console::historyFilePath().c_str());
}

bool isFile(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string absolutePath(const std::string& p) {
    char buf[PATH_MAX];
    if (::realpath(p.c_str(), buf)) return buf;
    return p;
}

// Non-ASCII text typed or read must be kept: character classes follow the user's locale (UTF-8
// when the environment names none). Numbers keep the C locale.
void useCharacterLocale() {
    const char* set = std::setlocale(LC_CTYPE, "");
    if (!set || std::strcmp(set, "C") == 0 || std::strcmp(set, "POSIX") == 0) std::setlocale(LC_CTYPE, "C.UTF-8");
}

void startHost() {
    kalvex::initializeHost();
    kalvex::setWarningPrinter([](const kalvex::Warning& w) {
        std::fflush(stdout);
        const std::string text = kalvex::console::terminalSafe(w.text);
        if (w.identifier.empty()) std::fprintf(stderr, "Warning: %s\n", text.c_str());
        else std::fprintf(stderr, "Warning: %s [%s]\n", text.c_str(), kalvex::console::terminalSafe(w.identifier).c_str());
        std::fflush(stderr);
    });
    // The library comes in as a plug-in, as in any host; without it the console still runs.
    std::string problem = kalvex::console::loadLibraryPlugin();
    if (!problem.empty())
        std::fprintf(stderr, "Warning: the library plug-in was not loaded, kalvex.io.saveVariablesToScript is not available: %s\n",
                     problem.c_str());
    kalvex::console::registerConsoleCommands();
}

int finish(bool ok) {
    std::fflush(stdout);
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    useCharacterLocale();
    if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
        usage(stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s\n", kVersionLine);
        return 0;
    }
    // Anything else that looks like an option is one kalvex does not have (a file of such a name
    // can be given as ./-name).
    if (argc >= 2 && argv[1][0] == '-' && argv[1][1] != '\0' && std::strcmp(argv[1], "-e") != 0) {
        std::fprintf(stderr, "kalvex: unknown option '%s'\n", argv[1]);
        usage(stderr);
        return 2;
    }
    startHost();
    kalvex::Workspace& base = kalvex::Runtime::instance().base();
    if (argc >= 2 && std::strcmp(argv[1], "-e") == 0) {
        if (argc != 3) {
            usage(stderr);
            return 2;
        }
        std::string code = argv[2];
        return finish(guarded([&] { kalvex::interp::runCode(code, base); }));
    }
    if (argc == 2) {
        std::string given = argv[1];
        // "kalvex examples/tour" runs examples/tour.k.
        if (!isFile(given) && isFile(given + ".k")) given += ".k";
        std::string path = absolutePath(given);
        kalvex::addSearchFolder(kalvex::folderOf(path));
        return finish(guarded([&] { kalvex::interp::runScriptFile(path, base); }));
    }
    if (argc > 2) {
        usage(stderr);
        return 2;
    }
    if (::isatty(0)) return kalvex::console::runPrompt(argv[0], std::string(kVersionLine) + ". help lists the console commands; exit leaves.");
    return kalvex::console::runEntriesFrom(stdin);
}
