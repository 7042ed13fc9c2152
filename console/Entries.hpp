// Entries: the units in which the console runs what is typed or piped to it. An entry is as many
// lines as make a whole statement, block or function definition (console/InputCompleteness.hpp);
// an entry that defines functions keeps them for the rest of the session.
#pragma once

#include <cstdio>
#include <string>

namespace kalvex::console {

// Runs one entry in the base workspace and reports what ends it early. False when it failed.
bool runEntry(const std::string& code);

// Reads entries from a stream that is not a terminal and runs each as it is complete, as if it
// were typed at the prompt: an error ends its entry, not the input. Returns the exit status:
// 1 when an entry failed, otherwise 0.
int runEntriesFrom(std::FILE* in);

}  // namespace kalvex::console
