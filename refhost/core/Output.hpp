// Where the console's output goes: displayed values, disp, type and the class system's listings.
// Standard output unless a writer is set (the tests capture it).
#pragma once

#include <functional>
#include <string_view>

namespace kalvex {

// nullptr restores standard output.
void setOutputWriter(std::function<void(std::string_view)> writer);
void writeOutput(std::string_view text);

}  // namespace kalvex
