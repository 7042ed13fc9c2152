// Temporary variables: values built in an element of the cell "saveVarsTmp" before they are
// assigned where they belong.
#include "generator/SaveVarsStream.hpp"

namespace SaveVars {

std::uint64_t SaveVarsStream::writeToTempVar(const vxArray* value) {
    const std::string savedName = varName_;
    const std::uint64_t objectLevel = objectLevel_, cellLevel = cellLevel_, structLevel = structLevel_;
    const bool savedInstantiation = instantiationNeeded_;
    const std::uint64_t index = getNextTempVarIndex();
    varName_ = tempVarPrefix_ + "{" + std::to_string(index) + "}";
    tempVarEverUsed_ = true;
    // A temporary is always a new value: it is constructed even when the caller writes the
    // contents of an existing one. The nesting allowance starts again for it, but the depth of
    // temporaries inside temporaries is bounded, so a class that writes an object of its own
    // class into a temporary ends with a refusal instead of recursing without end.
    instantiationNeeded_ = true;
    if (tempVarDepth_ >= cutOffSizes_.maxObjectLevel) {
        setSaveToK_False(kTooManyLevels);
    } else {
        ++tempVarDepth_;
        objectLevel_ = cellLevel_ = structLevel_ = 0;
        writeTheVar(value);
        --tempVarDepth_;
    }
    varName_ = savedName;
    objectLevel_ = objectLevel;
    cellLevel_ = cellLevel;
    structLevel_ = structLevel;
    instantiationNeeded_ = savedInstantiation;
    return index;
}

}  // namespace SaveVars
