// Running entries typed at the prompt or read from standard input.
#include "console/Entries.hpp"

#include "console/ErrorReport.hpp"
#include "console/InputCompleteness.hpp"
#include "console/PromptFunctions.hpp"
#include "refhost/core/Runtime.hpp"
#include "refhost/interp/Interpreter.hpp"

#include <stdio.h>

#include <cstdlib>

namespace kalvex::console {

bool runEntry(const std::string& code) {
    if (definesFunctions(code)) return guarded([&] { definePromptFunctions(code); });
    return guarded([&] { interp::runCode(code, Runtime::instance().base()); });
}

int runEntriesFrom(std::FILE* in) {
    bool failed = false;
    std::string entry;
    std::size_t linesBefore = 0;  // lines of the input before the entry
    auto runWhole = [&] {
        std::size_t lines = 0;
        for (char c : entry) lines += c == '\n';
        // Blank lines in front make an error name the line of the input.
        if (entry.find_first_not_of(" \t\r\n") != std::string::npos && !runEntry(std::string(linesBefore, '\n') + entry))
            failed = true;
        linesBefore += lines;
        entry.clear();
    };
    char* line = nullptr;
    std::size_t room = 0;
    while (::getline(&line, &room, in) >= 0) {
        entry += line;
        if (entry.back() != '\n') entry += '\n';
        if (!needsMoreLines(entry)) runWhole();
    }
    std::free(line);
    runWhole();  // an unfinished last entry is run for its error
    std::fflush(stdout);
    return failed ? 1 : 0;
}

}  // namespace kalvex::console
