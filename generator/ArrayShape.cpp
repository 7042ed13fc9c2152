// Shape kinds of an array, its dimension text, and the choice of the 2-D slice format.
#include "generator/ArrayShape.hpp"

namespace SaveVars {

ShapeKind shapeKindOf(const vxArray* a) {
    const vxSize nd = vxGetNumberOfDimensions(a);
    if (nd > 2) return ShapeKind::ND;
    const vxSize* d = vxGetDimensions(a);
    if (d[0] == 1 && d[1] == 1) return ShapeKind::Scalar;
    if (d[0] == 1 && d[1] > 1) return ShapeKind::Row;
    if (d[1] == 1 && d[0] > 1) return ShapeKind::Column;
    if (d[0] > 1 && d[1] > 1) return ShapeKind::Matrix;
    return ShapeKind::Other;
}

std::string dimsText(const vxArray* a) {
    const vxSize nd = vxGetNumberOfDimensions(a);
    const vxSize* d = vxGetDimensions(a);
    std::string text;
    for (vxSize k = 0; k < nd; ++k) {
        if (k) text += ", ";
        text += std::to_string(d[k]);
    }
    return text;
}

bool useSliceFormat(const vxArray* a, std::uint64_t sliceDim1, std::uint64_t sliceDim2) {
    const vxSize nd = vxGetNumberOfDimensions(a);
    // Two equal slice dimensions name no 2-D slice; such a record is written as one element list.
    return nd >= 3 && !(sliceDim1 == 0 && sliceDim2 == 0) && sliceDim2 < nd && sliceDim1 != sliceDim2;
}

}  // namespace SaveVars
