// Text formatting shared by the built-in functions: the sprintf engine and number texts.
#pragma once

#include "refhost/builtins/Common.hpp"

#include <string>

namespace kalvex::builtins {

// sprintf(format, args...): the format (UTF-8) applied to the elements of the arguments, and
// recycled while arguments are left. Escapes (\n \t \\ ...) in the format are processed.
// fn names the calling function in error messages.
std::string formatText(const std::string& fn, const std::string& format, const Args& args, std::size_t firstArg);
// A short text of a number: integers in full, others with 5 significant digits (as string() does).
std::string shortNumberText(double v);
// num2str of a numeric, logical or char array (rows joined by newlines are not made: a char
// matrix with one row per array row).
vxArray num2strValue(const vxArray& a);

}  // namespace kalvex::builtins
