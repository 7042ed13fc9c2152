// help NAME: the opening comment block of a script, function or class file, a line for
// built-in functions, and an overview of the console without a name.
#pragma once

#include <string>

namespace kalvex::console {

// The text help prints for a name ("" gives the overview). Every line ends with a line feed.
std::string helpText(const std::string& name);

// The help block of a source text: the comment lines that open a script, or that follow the
// first function or classdef line, without their comment marks.
std::string helpBlockOf(const std::string& source);

}  // namespace kalvex::console
