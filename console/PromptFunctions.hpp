// Functions typed at the prompt: "function y = f(x) ... end" defines f for the session.
#pragma once

#include <string>

namespace kalvex::console {

// Parses the entry (one or more functions, each up to its end) and makes every function
// callable by name for the rest of the session; a later definition replaces an earlier one.
// Raises HostUserError for a syntax error.
void definePromptFunctions(const std::string& text);

// The source text of a function defined at the prompt, "" when there is none.
std::string promptFunctionSource(const std::string& name);

}  // namespace kalvex::console
