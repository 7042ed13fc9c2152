// help NAME: the opening comment block of a script or function file, the page of a class (its
// help block, properties and methods), the usage line of a built-in function, the whole page of
// kalvex.io.saveVariablesToScript, and the built-in functions by group without a name.
// which NAME: where a name comes from.
#pragma once

#include <string>
#include <vector>

namespace kalvex {
class Workspace;
}

namespace kalvex::console {

// The text help prints for a name ("" gives the overview). Every line ends with a line feed.
std::string helpText(const std::string& name);

// What which prints for a name, looked up as a call from the workspace `caller` would: a
// variable, a function defined at the prompt, a class, a built-in function, a file.
std::string whichText(const std::string& name, const Workspace& caller);

// The registered functions that help lists as "Other functions": neither in the catalogue of
// built-in functions (console/FunctionCatalogue.hpp) nor internal nor part of a class.
std::vector<std::string> uncataloguedFunctions();

// The help block of a source text: the comment lines that open a script, or that follow the
// first function or classdef line, without their comment marks.
std::string helpBlockOf(const std::string& source);

}  // namespace kalvex::console
