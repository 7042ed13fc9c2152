// The built-in functions as help lists them: each with its group and its usage line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kalvex::console {

struct FunctionEntry {
    std::string_view name;
    std::string_view group;
    std::string_view usage;  // the calling forms and what the function does, one line
};

// Every documented built-in function, grouped, the groups in the order help lists them.
const std::vector<FunctionEntry>& functionCatalogue();

// The entry of a name, null when the catalogue has none.
const FunctionEntry* catalogueEntry(std::string_view name);

// Names the run-time registers for its own use (a class's super-call helper, the library's
// internal functions): help does not list them.
bool isInternalFunctionName(std::string_view name);

}  // namespace kalvex::console
