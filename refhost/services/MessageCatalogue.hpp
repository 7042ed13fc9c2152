// The reference host's message catalogue: one English text per message identifier. A text
// refers to the message arguments by position: {1} is the first argument, {2} the second, ...
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kalvex {

// The catalogue text of an identifier, or null when the catalogue has no entry for it.
const char* catalogueText(std::string_view identifier);
// Every identifier of the catalogue with its text, in the catalogue's order.
const std::vector<std::pair<std::string_view, std::string_view>>& catalogueEntries();

}  // namespace kalvex
