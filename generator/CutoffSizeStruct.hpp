// The limits of one call: elements per class of array, nesting depths, line width and the
// dimensions of a 2-D slice. The member initializers are the generator's built-in defaults.
#pragma once

#include <cstdint>

namespace SaveVarsTypeForVarStream {

// The line width a generator starts with.
inline constexpr std::uint64_t kDefaultTextWidth = 70;

struct CutoffSizeStruct {
    std::uint64_t maxLogicalElems = 2000;
    std::uint64_t maxCharElems = 1000;
    std::uint64_t maxNumericElems = 1000;
    std::uint64_t maxStructElems = 1000;
    std::uint64_t maxCellElems = 1000;
    std::uint64_t maxObjectElems = 1000;
    std::uint64_t maxStructLevel = 20;
    std::uint64_t maxCellLevel = 20;
    std::uint64_t maxObjectLevel = 20;
    std::uint64_t maxTextWidth = kDefaultTextWidth;
    std::uint64_t sliceDim1 = 0;  // zero-based; both 0 means the 'RowVector' format
    std::uint64_t sliceDim2 = 0;
};

}  // namespace SaveVarsTypeForVarStream
