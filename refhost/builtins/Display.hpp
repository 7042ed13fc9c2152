// The console's display of values: the text printed for a statement without a semicolon.
#pragma once

#include "refhost/core/Array.hpp"

#include <string>

namespace kalvex {

// "name =\n\n" followed by the value's lines (each ending with a line feed).
std::string displayValue(const std::string& name, const vxArray& v);

}  // namespace kalvex
