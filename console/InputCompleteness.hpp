// Whether the lines typed at the prompt so far form a whole entry or the console must read on.
#pragma once

#include <string>

namespace kalvex::console {

// True when the text ends inside a block (if/for/while/switch/try, a function up to its
// closing end), a bracket, a continuation line or a %{ ... %} comment.
bool needsMoreLines(const std::string& text);

// True when the entry defines functions ("function ..." first).
bool definesFunctions(const std::string& text);

}  // namespace kalvex::console
