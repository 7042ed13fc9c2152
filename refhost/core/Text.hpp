// Texts in arrays: what counts as a text argument and its content in UTF-8 or UTF-16.
#pragma once

#include "refhost/core/Array.hpp"

#include <string>

namespace kalvex {

// A char row vector (or an empty char array) or a non-missing string scalar.
bool isText(const vxArray& a);
// A non-missing string scalar.
bool isStringScalar(const vxArray& a);
// The characters of a char array (all of them, in column order) or of a non-missing string
// scalar, in UTF-16 or UTF-8; "" for anything else. Callers that need a text check isText first.
std::u16string utextOf(const vxArray& a);
std::string textOf(const vxArray& a);

}  // namespace kalvex
