// The help page of kalvex.io.saveVariablesToScript.
#pragma once

#include <string>

namespace kalvex::console {

// Usage forms, options with their defaults and ranges, outputs, what goes to the KVD-file and
// why, and examples. Every line ends with a line feed.
const std::string& saveVariablesHelpPage();

}  // namespace kalvex::console
