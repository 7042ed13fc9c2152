// The interactive prompt: line editing, history, Tab completion, Ctrl-C, entries over several
// lines.
#pragma once

#include <string>

namespace kalvex::console {

// The history file: $KALVEX_HISTORY when set (empty: no history), otherwise ~/.kalvex_history.
std::string historyFilePath();

// Runs the prompt until end of input or exit. Returns the exit status.
int runPrompt(const char* programName, const std::string& banner);

}  // namespace kalvex::console
