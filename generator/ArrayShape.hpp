// Shape kinds of an array and the texts made from its dimensions.
#pragma once

#include "host/vxarray.hpp"

#include <string>

namespace SaveVars {

enum class ShapeKind { Scalar, Row, Column, Matrix, ND, Other };

// The kind of a value's dimensions (Other: two dimensions, one of them 0).
ShapeKind shapeKindOf(const vxArray* a);
// The dimensions in decimal joined by ", " (for example "2, 1, 2").
std::string dimsText(const vxArray* a);
// True when an array is written in 2-D slices: three or more dimensions, a slice format
// chosen, and the second slice dimension within the array's dimensions.
bool useSliceFormat(const vxArray* a, std::uint64_t sliceDim1, std::uint64_t sliceDim2);

}  // namespace SaveVars
