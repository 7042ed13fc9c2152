// Wildcard patterns of names, as who, clear, dir and delete take them.
#pragma once

#include <string_view>

namespace kalvex {

// Whether the name holds a wildcard character: '*' or '?'.
bool hasWildcard(std::string_view name);
// Matches a whole name against a pattern in which '*' stands for any run of characters (none
// too) and '?' for exactly one; every other character stands for itself.
bool wildcardMatch(std::string_view pattern, std::string_view name);

}  // namespace kalvex
