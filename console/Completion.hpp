// Tab completion at the prompt: names of variables, functions and files.
#pragma once

#include <string>
#include <vector>

namespace kalvex::console {

// The start of the word that ends at the cursor: letters, digits, '_' and '.', or, inside
// quotes or after a '/', a path.
std::size_t completionWordStart(const std::string& lineBeforeCursor);

// The sorted, distinct candidates for a word: variables of the base workspace, functions of the
// run-time, script and function files on the search path (without ".k"), and for a word
// with a '/' or after a quote the entries of its folder.
std::vector<std::string> completionCandidates(const std::string& lineBeforeCursor);

// The longest text all candidates begin with.
std::string commonPrefix(const std::vector<std::string>& candidates);

}  // namespace kalvex::console
