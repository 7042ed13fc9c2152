// Implicit expansion and the class of element-wise results, for the built-in functions that
// combine two arrays element by element (mod, rem, max, min).
#pragma once

#include "refhost/builtins/Common.hpp"

namespace kalvex::builtins {

// The size of an element-wise result: dimensions must agree or be 1.
std::vector<vxSize> broadcastDims(const std::string& fn, const std::vector<vxSize>& a, const std::vector<vxSize>& b);
// The linear index into an operand of dimensions in for element k of a result of dimensions out.
vxSize broadcastIndex(vxSize k, const std::vector<vxSize>& out, const std::vector<vxSize>& in);
// The class of an arithmetic result: an integer class wins, then single, else double.
vxClassID arithmeticClass(const std::string& fn, const vxArray& a, const vxArray& b);

}  // namespace kalvex::builtins
