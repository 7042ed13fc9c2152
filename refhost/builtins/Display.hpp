// The console's display of values: the text printed for a statement without a semicolon.
#pragma once

#include "refhost/core/Array.hpp"

#include <cstddef>
#include <string>

namespace kalvex {

// "name =\n\n" followed by the value's lines (each ending with a line feed) and a blank line.
std::string displayValue(const std::string& name, const vxArray& v);

// How numbers are shown: "format short" (4 decimals) or "format long" (15 for double, 7 for
// single).
enum class DisplayFormat { Short, Long };
void setDisplayFormat(DisplayFormat f);

// The width in characters that a matrix is split to fit (80 unless the console sets the
// terminal's width; never below 20).
void setDisplayWidth(std::size_t columns);

// The bytes a value's data takes, as whos shows it.
std::size_t valueBytes(const vxArray& v);

}  // namespace kalvex
