// The interactive prompt of the console, on libedit.
#include "console/Prompt.hpp"

#include "console/Completion.hpp"
#include "console/Entries.hpp"
#include "console/InputCompleteness.hpp"
#include "console/InterruptSignal.hpp"
#include "refhost/builtins/Display.hpp"
#include "refhost/core/Interrupt.hpp"

#include <fcntl.h>
#include <histedit.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cwchar>
#include <cstdio>
#include <cstdlib>

namespace kalvex::console {

namespace {

bool continuing = false;
const char* prompt(EditLine*) { return continuing ? "   " : ">> "; }

void followTerminalWidth() {
    winsize ws{};
    if (::ioctl(1, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) setDisplayWidth(ws.ws_col);
}

unsigned char complete(EditLine* el, int) {
    const LineInfo* li = el_line(el);
    std::string before(li->buffer, static_cast<std::size_t>(li->cursor - li->buffer));
    std::vector<std::string> candidates = completionCandidates(before);
    if (candidates.empty()) return CC_ERROR;
    std::string word = before.substr(completionWordStart(before));
    std::string prefix = commonPrefix(candidates);
    if (prefix.size() > word.size()) {
        el_insertstr(el, prefix.substr(word.size()).c_str());
        return CC_REFRESH;
    }
    if (candidates.size() == 1) return CC_REFRESH;
    std::string list = "\n";
    for (const auto& c : candidates) list += c + "  ";
    std::fprintf(stdout, "%s\n", list.c_str());
    std::fflush(stdout);
    return CC_REDISPLAY;
}

// Reads one character for the line editor. It waits in short steps and gives up (an error
// for the editor, so el_gets returns) as soon as Ctrl-C is pressed, also when the signal came
// while the editor was not waiting in read().
int readCharacter(EditLine*, wchar_t* out) {
    std::mbstate_t state{};
    for (;;) {
        if (interruptRequested()) return -1;
        pollfd p{0, POLLIN, 0};
        int ready = ::poll(&p, 1, 100);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;
        // Ctrl-C flushes the terminal's input: what poll saw may be gone, so the read must not
        // wait for more.
        char byte;
        const int flags = ::fcntl(0, F_GETFL);
        ::fcntl(0, F_SETFL, flags | O_NONBLOCK);
        ssize_t n = ::read(0, &byte, 1);
        const int readError = errno;
        ::fcntl(0, F_SETFL, flags);
        errno = readError;
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n <= 0) return n == 0 ? 0 : -1;
        wchar_t wc;
        std::size_t used = std::mbrtowc(&wc, &byte, 1, &state);
        if (used == static_cast<std::size_t>(-2)) continue;  // more bytes of this character follow
        if (used == static_cast<std::size_t>(-1)) {
            state = std::mbstate_t{};
            continue;  // not a character of the locale's encoding: dropped
        }
        *out = used == 0 ? L'\0' : wc;
        return 1;
    }
}

}  // namespace

std::string historyFilePath() {
    if (const char* h = std::getenv("KALVEX_HISTORY")) return h;
    if (const char* home = std::getenv("HOME")) return std::string(home) + "/.kalvex_history";
    return "";
}

int runPrompt(const char* programName, const std::string& banner) {
    catchInterrupts();
    EditLine* el = el_init(programName, stdin, stdout, stderr);
    History* hist = history_init();
    HistEvent ev;
    history(hist, &ev, H_SETSIZE, 1000);
    std::string historyFile = historyFilePath();
    if (!historyFile.empty()) history(hist, &ev, H_LOAD, historyFile.c_str());
    el_set(el, EL_HIST, history, hist);
    el_set(el, EL_PROMPT, prompt);
    el_set(el, EL_EDITOR, "emacs");
    el_set(el, EL_GETCFN, readCharacter);
    el_set(el, EL_ADDFN, "kalvex-complete", "Complete a name", complete);
    el_set(el, EL_BIND, "^I", "kalvex-complete", nullptr);
    std::printf("%s\n", banner.c_str());
    std::fflush(stdout);
    std::string buffer;
    for (;;) {
        clearInterrupt();
        followTerminalWidth();
        int count = 0;
        errno = 0;
        const char* line = el_gets(el, &count);
        if (interruptRequested()) {
            // Ctrl-C at the prompt drops what was typed, also the lines of an unfinished entry.
            clearInterrupt();
            std::clearerr(stdout);
            buffer.clear();
            continuing = false;
            std::printf("\n");
            std::fflush(stdout);
            continue;
        }
        if (!line || count <= 0) break;
        buffer += line;
        if (buffer.empty() || buffer.back() != '\n') buffer += '\n';
        if (needsMoreLines(buffer)) {
            continuing = true;
            continue;
        }
        continuing = false;
        std::string code;
        code.swap(buffer);
        if (code.find_first_not_of(" \t\r\n") == std::string::npos) continue;
        std::string entry = code.substr(0, code.size() - 1);
        history(hist, &ev, H_ENTER, entry.c_str());
        if (!historyFile.empty()) history(hist, &ev, H_SAVE, historyFile.c_str());
        runEntry(code);
    }
    std::printf("\n");
    history_end(hist);
    el_end(el);
    return 0;
}

}  // namespace kalvex::console
